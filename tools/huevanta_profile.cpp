// huevanta-profile: the installer's profile making, natively, for comparison and inspection.
//   huevanta-profile write EDID.hex OUT.ICM matrix|lut   profile as the installer writes it
//   huevanta-profile dump FILE.ICM                        readable summary of a profile
//   huevanta-profile compare A.ICM B.ICM                  equal apart from the creation date?
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "discovery/edid_decode.h"
#include "installer/monitor_model.h"
#include "tools/profile_dump.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool ReadEdidHex(const char* path, uint8_t* edid) {
    std::ifstream in(path);
    std::string hex, line;
    while (std::getline(in, line)) {
        for (char c : line) {
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        }
    }
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kEdidBlockSize) return false;
    std::memset(edid, 0, kEdidBlockSize);
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        edid[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

int Write(const char* edidPath, const char* out, const std::string& variant) {
    uint8_t edid[kEdidBlockSize];
    if (!ReadEdidHex(edidPath, edid)) {
        std::fprintf(stderr, "cannot read EDID %s\n", edidPath);
        return 2;
    }
    float cal[kCalibrationCount] = {};
    float chroma[kChromaticityCount] = {};
    int32_t red = -1, greenBlue = -1;
    if (!DecodeCalibration(edid, cal, &red, &greenBlue)) {
        std::fprintf(stderr, "no calibration data in %s\n", edidPath);
        return 1;
    }
    DecodeChromaticity(edid, chroma);
    CMonitorModel model;
    if (!model.IsCalibrationPlausible(cal, chroma)) {
        std::memcpy(cal, DefaultCalibration, sizeof(cal));
        std::memcpy(chroma, DefaultChromaticity, sizeof(chroma));
    }
    model.BuildMonitorModel(cal, chroma);
    const int rc =
        variant == "lut" ? model.WriteLabLutProfile(out) : model.WriteXyzMatrixProfile(out);
    return rc == 0 ? 0 : 2;
}

int Dump(const char* path) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, data)) {
        std::fprintf(stderr, "cannot read profile %s\n", path);
        return 2;
    }
    std::fputs(DumpProfile(data).c_str(), stdout);
    return data.size() < 132 ? 2 : 0;
}

int Compare(const char* a, const char* b) {
    std::vector<uint8_t> x, y;
    if (!ReadFile(a, x) || !ReadFile(b, y)) {
        std::fprintf(stderr, "cannot read %s or %s\n", a, b);
        return 2;
    }
    if (x.size() != y.size()) {
        std::printf("differ: %zu bytes against %zu bytes\n", x.size(), y.size());
        return 1;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        if (i >= 24 && i < 36) continue;  // creation date and time
        if (x[i] != y[i]) {
            std::printf("differ at byte %zu: %02X against %02X\n", i, x[i], y[i]);
            return 1;
        }
    }
    std::printf("equal apart from the creation date (%zu bytes)\n", x.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 5) return Write(argv[2], argv[3], argv[4]);
    if (cmd == "dump" && argc == 3) return Dump(argv[2]);
    if (cmd == "compare" && argc == 4) return Compare(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: huevanta-profile write EDID.hex OUT.ICM matrix|lut\n"
                 "       huevanta-profile dump FILE.ICM\n"
                 "       huevanta-profile compare A.ICM B.ICM\n");
    return 2;
}

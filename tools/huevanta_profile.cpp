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
    const int rc = variant == "lut" ? model.WriteLabLutProfile(out) : model.WriteXyzMatrixProfile(out);
    return rc == 0 ? 0 : 2;
}

struct Bytes {
    const std::vector<uint8_t>& b;
    bool Has(size_t offset, size_t n) const { return offset <= b.size() && n <= b.size() - offset; }
    uint32_t U32(size_t o) const {
        return Has(o, 4) ? (uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]) : 0;
    }
    uint16_t U16(size_t o) const { return Has(o, 2) ? uint16_t(b[o] << 8 | b[o + 1]) : 0; }
    double Fixed(size_t o) const { return int32_t(U32(o)) / 65536.0; }
    std::string Sig(size_t o) const {
        std::string s;
        for (size_t i = 0; i < 4 && Has(o + i, 1); ++i) s += char(b[o + i]);
        return s;
    }
};

int Dump(const char* path) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, data) || data.size() < 132) {
        std::fprintf(stderr, "cannot read profile %s\n", path);
        return 2;
    }
    Bytes p{data};
    std::printf("file            %zu bytes, size field %u\n", data.size(), p.U32(0));
    std::printf("cmm/version     '%s' %02X.%02X\n", p.Sig(4).c_str(), data[8], data[9]);
    std::printf("class/spaces    '%s' '%s' -> '%s'\n", p.Sig(12).c_str(), p.Sig(16).c_str(),
                p.Sig(20).c_str());
    std::printf("created         %04u-%02u-%02u %02u:%02u:%02u (local time)\n", p.U16(24), p.U16(26),
                p.U16(28), p.U16(30), p.U16(32), p.U16(34));
    std::printf("platform/creator '%s' '%s'\n", p.Sig(40).c_str(), p.Sig(80).c_str());
    std::printf("illuminant      %.6f %.6f %.6f\n", p.Fixed(68), p.Fixed(72), p.Fixed(76));
    const uint32_t count = p.U32(128);
    std::printf("tags            %u\n", count);
    for (uint32_t k = 0; k < count && p.Has(132 + 12 * size_t(k), 12); ++k) {
        const size_t entry = 132 + 12 * size_t(k);
        const std::string sig = p.Sig(entry);
        const uint32_t off = p.U32(entry + 4), size = p.U32(entry + 8);
        const std::string type = p.Sig(off);
        std::printf("  %-4s at %6u size %6u  '%s'", sig.c_str(), off, size, type.c_str());
        if (type == "XYZ ") {
            std::printf("  X %.4f Y %.4f Z %.4f", p.Fixed(off + 8), p.Fixed(off + 12), p.Fixed(off + 16));
        } else if (type == "text" || type == "desc") {
            const size_t start = off + (type == "desc" ? 12 : 8);
            std::string text;
            for (size_t i = start; i < data.size() && data[i] != 0 && text.size() < 80; ++i) text += char(data[i]);
            std::printf("  \"%s\"", text.c_str());
        } else if (type == "curv") {
            const uint32_t n = p.U32(off + 8);
            std::printf("  %u entries:", n);
            for (uint32_t i : {0u, 1u, 64u, 128u, 192u, 254u, 255u}) {
                if (i < n) std::printf(" [%u]=%u", i, p.U16(off + 12 + 2 * size_t(i)));
            }
        } else if (type == "mft2") {
            std::printf("  in %u out %u grid %u", data[off + 8], data[off + 9], data[off + 10]);
        }
        std::printf("\n");
        if (type == "mft2" && data[off + 10] == 17) {
            struct Point { int i, j, k; const char* what; };
            const Point points[] = {{0, 8, 8, "L*0 a*0 b*0"}, {8, 8, 8, "L*50 a*0 b*0"},
                                    {12, 4, 12, "L*75 a*-64 b*64"}, {16, 8, 8, "L*100 a*0 b*0"},
                                    {16, 16, 16, "L*100 a*128 b*128"}};
            for (const Point& pt : points) {
                const size_t at = off + 64 + 6 * size_t(289 * pt.i + 17 * pt.j + pt.k);
                std::printf("      B2A0 %-18s -> R %5u G %5u B %5u\n", pt.what, p.U16(at), p.U16(at + 2), p.U16(at + 4));
            }
        }
    }
    return 0;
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

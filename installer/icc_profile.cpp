// The display profile: number encodings, the bytes of both variants (nine tags with the XYZ
// connection space; ten with the Lab connection space and a B2A0 lookup table) and the two
// writers that put them in a file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "installer/monitor_model.h"
#include "installer/product_settings.h"

namespace {

constexpr uint32_t Signature(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

const char kDescriptionMatrix[] = "Huevanta ICM";
const char kDescriptionLut[] = "Huevanta ICM (Orvalis Demo)";

constexpr size_t kHeaderSize = 128;
constexpr size_t kTagEntrySize = 12;
constexpr size_t kCurveEntries = 256;
constexpr int kGridPoints = 17;
constexpr size_t kMft2Size = 52 + 2 * (3 * 2 + kGridPoints * kGridPoints * kGridPoints * 3 + 3 * 2);

// Bytes appended in file order; numbers go through the encoders, which give big-endian order.
class ByteSink {
  public:
    explicit ByteSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void Encoded32(uint32_t alreadyBigEndian) { Raw(&alreadyBigEndian, 4); }
    void U32(uint32_t value) { Encoded32(ToBigEndian32(value)); }
    void U16(uint16_t value) {
        const uint16_t encoded = ToBigEndian16(value);
        Raw(&encoded, 2);
    }
    void U8(uint8_t value) { bytes_.push_back(value); }
    void Fixed(float value) { Encoded32(ToFixed16(value, Signature("sf32"))); }
    void Text(const std::string& text) {  // the characters and one zero byte
        Raw(text.data(), text.size());
        U8(0);
    }
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void TypeHeader(uint32_t type) {
        U32(type);
        U32(0);
    }

  private:
    void Raw(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    std::vector<uint8_t>& bytes_;
};

struct Tag {
    uint32_t signature;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> TextTag(const std::string& text) {
    std::vector<uint8_t> data;
    ByteSink out(data);
    out.TypeHeader(Signature("text"));
    out.Text(text);
    return data;
}

std::vector<uint8_t> DescTag(const std::string& text) {
    std::vector<uint8_t> data;
    ByteSink out(data);
    out.TypeHeader(Signature("desc"));
    out.U32(static_cast<uint32_t>(text.size() + 1));
    out.Text(text);
    out.U32(0);     // Unicode language code
    out.U32(0);     // Unicode description count
    out.U16(0);     // ScriptCode code
    out.U8(0);      // ScriptCode description count
    out.Zeros(67);  // Macintosh description
    return data;
}

std::vector<uint8_t> XyzTag(float x, float y, float z) {
    std::vector<uint8_t> data;
    ByteSink out(data);
    out.TypeHeader(Signature("XYZ "));
    out.Fixed(x);
    out.Fixed(y);
    out.Fixed(z);
    return data;
}

// Tone-table value to a curve entry: truncated toward zero, limited to 65535. The model gives
// no negative value; the first test keeps NaN away from the cast.
uint16_t CurveEntry(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 65535.0f) return 65535;
    return static_cast<uint16_t>(static_cast<int32_t>(value));
}

// slot: 0 blue, 1 green, 2 red, as in the tone table.
std::vector<uint8_t> CurvTag(const CMonitorModel& model, int slot) {
    std::vector<uint8_t> data;
    ByteSink out(data);
    out.TypeHeader(Signature("curv"));
    out.U32(kCurveEntries);
    for (size_t i = 0; i < kCurveEntries; ++i) out.U16(CurveEntry(model.m_afTrc[i][slot]));
    return data;
}

// Lab PCS to device RGB by inverting the model: the colorant matrix, then each channel's
// response polynomial searched for the first code that reaches the target.
std::vector<uint8_t> Mft2Tag(const CMonitorModel& model) {
    // Normalised response of each channel at every code, worked out once for all grid points.
    // Kept in double, as the comparison with the target evaluates it: held as a float it would
    // round, and a target between the two values would find another code.
    double response[3][256];
    for (int c = 0; c < 3; ++c) {
        const float* k = model.m_afCalib + 4 * c;
        const float ymax = FullDriveResponse(model.m_afCalib, c);
        for (int n = 0; n < 256; ++n) {
            const double v = n * 0.7 * (1.0 / 255);
            response[c][n] = (k[1] * v + k[2] * (v * v) + k[3] * (v * v * v)) / ymax;
        }
    }
    float minv[9];
    InvertMatrix3x3(model.m_afAdapted, minv);

    std::vector<uint8_t> data;
    data.reserve(kMft2Size);
    ByteSink out(data);
    out.TypeHeader(Signature("mft2"));
    out.U8(3);  // input channels
    out.U8(3);  // output channels
    out.U8(kGridPoints);
    out.U8(0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.Fixed(r == c ? 1.0f : 0.0f);
    }
    out.U16(2);  // input table entries
    out.U16(2);  // output table entries
    for (int c = 0; c < 3; ++c) {
        out.U16(0x0000);
        out.U16(0xFFFF);
    }

    const float kWhiteX = 0.96422f;
    const float kWhiteZ = 0.82521f;
    for (int i = 0; i < kGridPoints; ++i) {
        for (int j = 0; j < kGridPoints; ++j) {
            for (int k = 0; k < kGridPoints; ++k) {
                const float l = 100.0f * i / 16;
                const float a = 16.0f * (j - 8);
                const float b = 16.0f * (k - 8);
                const float fy = (l + 16) * 0.00862069f;
                const float f[3] = {fy + a * 0.002f, fy, fy - b * 0.005f};
                float g[3];
                for (int n = 0; n < 3; ++n) {
                    const double cube = static_cast<double>(f[n]) * f[n] * f[n];
                    g[n] = cube > 0.008856f ? static_cast<float>(cube)
                                            : (f[n] - 0.13793103f) * 0.12842411f;
                }
                float xyz[3] = {kWhiteX * g[0], g[1], kWhiteZ * g[2]};
                for (float& value : xyz) {
                    if (!(value > 0.0f)) value = 0.0f;
                }
                float rgb[3];
                MultiplyMatrixVector3(minv, xyz, rgb);
                uint16_t codes[3];
                for (int c = 0; c < 3; ++c) {
                    float target = rgb[c];
                    if (target < 0.0f) target = 0.0f;
                    if (target > 1.0f) target = 1.0f;
                    codes[c] = 65535;
                    for (int n = 0; n < 256; ++n) {
                        if (response[c][n] >= target) {
                            codes[c] = static_cast<uint16_t>(257 * n);
                            break;
                        }
                    }
                }
                if (i == 16 && j == 8 && k == 8) codes[0] = codes[1] = codes[2] = 65535;
                for (uint16_t code : codes) out.U16(code);
            }
        }
    }

    for (int c = 0; c < 3; ++c) {
        out.U16(0x0000);
        out.U16(0xFFFF);
    }
    return data;
}

void AppendHeader(std::vector<uint8_t>& bytes, bool lutVariant, const std::tm& when) {
    ByteSink out(bytes);
    out.U32(0);  // profile size, set once the length is known
    out.U32(Signature("Lino"));
    out.U32(0x02100000);
    out.U32(Signature("mntr"));
    out.U32(Signature("RGB "));
    out.U32(lutVariant ? Signature("Lab ") : Signature("XYZ "));
    out.U16(static_cast<uint16_t>(when.tm_year + 1900));
    out.U16(static_cast<uint16_t>(when.tm_mon + 1));
    out.U16(static_cast<uint16_t>(when.tm_mday));
    out.U16(static_cast<uint16_t>(when.tm_hour));
    out.U16(static_cast<uint16_t>(when.tm_min));
    out.U16(static_cast<uint16_t>(when.tm_sec));
    out.U32(Signature("acsp"));
    out.U32(Signature("MSFT"));
    out.U32(0);  // flags
    out.U32(Signature("none"));
    out.U32(Signature("none"));
    out.Zeros(8);  // device attributes
    out.U32(0);    // rendering intent: perceptual
    out.Fixed(0.964188f);
    out.Fixed(1.0f);
    out.Fixed(0.82489f);
    out.U32(Signature("TLX "));
    out.Zeros(44);
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    std::tm result{};
    if (local != nullptr) result = *local;
    return result;
}

// Everything but the size field first, the size field last: a file whose write broke off
// does not claim to be complete.
int WriteProfileFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb+");
    if (file == nullptr) return 1;
    static const uint8_t kNoSize[4] = {0, 0, 0, 0};
    const size_t rest = bytes.size() - 4;
    bool ok = std::fwrite(kNoSize, 1, 4, file) == 4 &&
              std::fwrite(bytes.data() + 4, 1, rest, file) == rest &&
              std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, 4, file) == 4;
    ok = std::fclose(file) == 0 && ok;
    return ok ? 0 : 1;
}

}  // namespace

uint32_t ToBigEndian32(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    uint32_t result;
    std::memcpy(&result, bytes, 4);
    return result;
}

uint16_t ToBigEndian16(uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    uint16_t result;
    std::memcpy(&result, bytes, 2);
    return result;
}

uint32_t ToFixed16(float value, uint32_t typeSignature) {
    if (typeSignature != Signature("sf32")) return 0;  // the only number type of the profile
    const double product = static_cast<double>(value) * 65536.0;
    int32_t fixed;
    // Outside the s15Fixed16 range (the model yields no such value) the nearest end is taken.
    if (std::isnan(product)) {
        fixed = 0;
    } else if (product >= 2147483648.0) {
        fixed = INT32_MAX;
    } else if (product <= -2147483649.0) {
        fixed = INT32_MIN;
    } else {
        fixed = static_cast<int32_t>(product);  // toward zero
        // A small negative value keeps its sign: the step just below zero, not zero.
        if (fixed == 0 && value < 0.0f) fixed = -1;
    }
    return ToBigEndian32(static_cast<uint32_t>(fixed));
}

std::vector<uint8_t> BuildDisplayProfile(const CMonitorModel& model, bool lutVariant,
                                         const std::string& copyright, const std::tm& when) {
    std::vector<Tag> tags;
    tags.push_back({Signature("cprt"), TextTag(copyright)});
    tags.push_back({Signature("desc"), DescTag(lutVariant ? kDescriptionLut : kDescriptionMatrix)});
    const float* colorant = model.m_afColorant;
    tags.push_back({Signature("bXYZ"), XyzTag(colorant[2], colorant[5], colorant[8])});
    tags.push_back({Signature("gXYZ"), XyzTag(colorant[1], colorant[4], colorant[7])});
    tags.push_back({Signature("rXYZ"), XyzTag(colorant[0], colorant[3], colorant[6])});
    tags.push_back(
        {Signature("wtpt"), XyzTag(model.m_afWhite[0], model.m_afWhite[1], model.m_afWhite[2])});
    tags.push_back({Signature("bTRC"), CurvTag(model, 0)});
    tags.push_back({Signature("gTRC"), CurvTag(model, 1)});
    tags.push_back({Signature("rTRC"), CurvTag(model, 2)});
    if (lutVariant) tags.push_back({Signature("B2A0"), Mft2Tag(model)});

    std::vector<uint8_t> bytes;
    AppendHeader(bytes, lutVariant, when);
    ByteSink out(bytes);
    out.U32(static_cast<uint32_t>(tags.size()));

    // Each tag starts where the one before ends, moved up to the next multiple of 4.
    std::vector<uint8_t> entries;
    ByteSink table(entries);
    std::vector<uint8_t> data;
    size_t offset = kHeaderSize + 4 + kTagEntrySize * tags.size();
    for (const Tag& tag : tags) {
        table.U32(tag.signature);
        table.U32(static_cast<uint32_t>(offset));
        table.U32(static_cast<uint32_t>(tag.data.size()));
        data.insert(data.end(), tag.data.begin(), tag.data.end());
        offset += tag.data.size();
        const size_t padding = (4 - offset % 4) % 4;
        if (&tag != &tags.back()) {
            data.insert(data.end(), padding, 0);
            offset += padding;
        }
    }
    bytes.insert(bytes.end(), entries.begin(), entries.end());
    bytes.insert(bytes.end(), data.begin(), data.end());

    const uint32_t size = ToBigEndian32(static_cast<uint32_t>(bytes.size()));
    std::memcpy(bytes.data(), &size, 4);
    return bytes;
}

int CMonitorModel::WriteXyzMatrixProfile(const char* path) const {
    return WriteProfileFile(path,
                            BuildDisplayProfile(*this, false, kProfileCopyright, LocalTimeNow()));
}

int CMonitorModel::WriteLabLutProfile(const char* path) const {
    return WriteProfileFile(path,
                            BuildDisplayProfile(*this, true, kProfileCopyright, LocalTimeNow()));
}

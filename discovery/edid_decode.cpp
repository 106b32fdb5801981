// EDID colour decoding. The block is addressed by its byte offsets; every offset used here lies
// inside the 256-byte block, whatever the block holds.
#include "discovery/edid_decode.h"

#include "discovery/discovery_settings.h"

namespace {

constexpr float kCoefficientScale = 0.01f;
// c0 of every channel: carried in the record, used by no formula.
constexpr float kConstantTerm = 0.06f;

// Four 18-byte descriptor slots; the tag of a slot is its fourth byte.
constexpr int kFirstDescriptor = 0x36;
constexpr int kDescriptorSize = 18;
constexpr int kDescriptorSlots = 4;

constexpr uint8_t kTagRed = 0x0F;
constexpr uint8_t kTagGreenBlue = 0x0E;
constexpr uint8_t kTagTwoTermAll = 0x0D;

enum Coefficient { kC0 = 0, kC1 = 1, kC2 = 2, kC3 = 3 };
enum Channel { kRed = 0, kGreen = 1, kBlue = 2 };

float& Coef(float* calib, int channel, Coefficient k) { return calib[4 * channel + k]; }

unsigned BigEndian16(const uint8_t* edid, int offset) {
    return static_cast<unsigned>(edid[offset]) << 8 | edid[offset + 1];
}

float ChromaticityCoordinate(uint8_t high, uint8_t lowBits, int first) {
    const uint32_t low = GetBitField(lowBits, first, first + 1);
    return static_cast<float>(high * 4u + low) / 1024.0f;
}

}  // namespace

uint32_t GetBitField(uint32_t value, int32_t first, int32_t last) {
    if (last == -1) last = first;
    if (last < first) {
        const int32_t t = first;
        first = last;
        last = t;
    }
    // Other negative positions are never passed; they give 0 rather than an undefined shift.
    if (first < 0) return 0;
    if (static_cast<int64_t>(last) - first > 15 || first > 16 || last > 16) return 0;
    const int width = last - first + 1;
    return (value >> first) & ((1u << width) - 1u);
}

float DecodeDescriptorCoefficient(const uint8_t* edid, int offset) {
    const unsigned v = BigEndian16(edid, offset);
    if ((v & 0x8000u) == 0) return static_cast<float>(v) * kCoefficientScale;
    // Two's complement, except that 0x8000 reads as 0.
    const int magnitude = static_cast<int>((65536u - v) % 32768u);
    return static_cast<float>(-magnitude) * kCoefficientScale;
}

float DecodeModelCoefficient(const uint8_t* edid, int offset) {
    const unsigned v = BigEndian16(edid, offset);
    if ((v & 0x8000u) == 0) return static_cast<float>(v) * kCoefficientScale;
    const int magnitude = static_cast<int>(v & 0x7FFFu);
    return static_cast<float>(-magnitude) * kCoefficientScale;
}

void DecodeChromaticity(const uint8_t* edid, float* chroma) {
    chroma[0] = ChromaticityCoordinate(edid[0x1B], edid[0x19], 6);  // red x
    chroma[1] = ChromaticityCoordinate(edid[0x1C], edid[0x19], 4);  // red y
    chroma[2] = ChromaticityCoordinate(edid[0x1D], edid[0x19], 2);  // green x
    chroma[3] = ChromaticityCoordinate(edid[0x1E], edid[0x19], 0);  // green y
    chroma[4] = ChromaticityCoordinate(edid[0x1F], edid[0x1A], 6);  // blue x
    chroma[5] = ChromaticityCoordinate(edid[0x20], edid[0x1A], 4);  // blue y
    chroma[6] = ChromaticityCoordinate(edid[0x21], edid[0x1A], 2);  // white x
    chroma[7] = ChromaticityCoordinate(edid[0x22], edid[0x1A], 0);  // white y
}

bool DecodeCalibration(const uint8_t* edid, float* calib, int32_t* redDesc,
                       int32_t* greenBlueDesc) {
    *redDesc = -1;
    *greenBlueDesc = -1;

    // The tag alone marks a calibration descriptor: bytes 0..2 of the slot are not looked at,
    // so a timing descriptor whose fourth byte is 0x0D..0x0F reads as one too.
    for (int slot = 0; slot < kDescriptorSlots; ++slot) {
        const int d = kFirstDescriptor + kDescriptorSize * slot;
        const uint8_t tag = edid[d + 3];
        if (tag == kTagRed) {
            // A later red slot replaces this one.
            *redDesc = slot;
            Coef(calib, kRed, kC3) = DecodeDescriptorCoefficient(edid, d + 6);
            Coef(calib, kRed, kC2) = DecodeDescriptorCoefficient(edid, d + 8);
            Coef(calib, kRed, kC1) = DecodeDescriptorCoefficient(edid, d + 10);
            Coef(calib, kRed, kC0) = kConstantTerm;
        } else if (tag == kTagGreenBlue) {
            *greenBlueDesc = slot;
            Coef(calib, kGreen, kC3) = DecodeDescriptorCoefficient(edid, d + 6);
            Coef(calib, kGreen, kC2) = DecodeDescriptorCoefficient(edid, d + 8);
            Coef(calib, kGreen, kC1) = DecodeDescriptorCoefficient(edid, d + 10);
            Coef(calib, kBlue, kC3) = DecodeDescriptorCoefficient(edid, d + 12);
            Coef(calib, kBlue, kC2) = DecodeDescriptorCoefficient(edid, d + 14);
            Coef(calib, kBlue, kC1) = DecodeDescriptorCoefficient(edid, d + 16);
            Coef(calib, kGreen, kC0) = kConstantTerm;
            Coef(calib, kBlue, kC0) = kConstantTerm;
            break;
        } else if (tag == kTagTwoTermAll) {
            *redDesc = slot;
            *greenBlueDesc = slot + 1;
            Coef(calib, kRed, kC3) = DecodeDescriptorCoefficient(edid, d + 6);
            Coef(calib, kRed, kC2) = DecodeDescriptorCoefficient(edid, d + 8);
            Coef(calib, kGreen, kC3) = DecodeDescriptorCoefficient(edid, d + 10);
            Coef(calib, kGreen, kC2) = DecodeDescriptorCoefficient(edid, d + 12);
            Coef(calib, kBlue, kC3) = DecodeDescriptorCoefficient(edid, d + 14);
            Coef(calib, kBlue, kC2) = DecodeDescriptorCoefficient(edid, d + 16);
            for (int c = kRed; c <= kBlue; ++c) {
                Coef(calib, c, kC1) = 0.0f;
                Coef(calib, c, kC0) = kConstantTerm;
            }
            break;
        }
    }
    if (*redDesc != -1 && *greenBlueDesc != -1) return true;

    // Manufacturer and product code, bytes 0x08..0x0B, as one little-endian value.
    const uint32_t model =
        static_cast<uint32_t>(edid[0x08]) | static_cast<uint32_t>(edid[0x09]) << 8 |
        static_cast<uint32_t>(edid[0x0A]) << 16 | static_cast<uint32_t>(edid[0x0B]) << 24;
    for (uint32_t listed : kCalibratedModelIds) {
        if (model != listed) continue;
        // The listed models keep their coefficients at fixed offsets, whatever the slots hold.
        *redDesc = 0;
        *greenBlueDesc = 0;
        Coef(calib, kRed, kC3) = DecodeModelCoefficient(edid, 0x39);
        Coef(calib, kRed, kC2) = DecodeModelCoefficient(edid, 0x3B);
        Coef(calib, kRed, kC1) = DecodeModelCoefficient(edid, 0x3D);
        Coef(calib, kGreen, kC3) = DecodeModelCoefficient(edid, 0x3F);
        Coef(calib, kGreen, kC2) = DecodeModelCoefficient(edid, 0x41);
        Coef(calib, kGreen, kC1) = DecodeModelCoefficient(edid, 0x43);
        Coef(calib, kBlue, kC3) = DecodeModelCoefficient(edid, 0x45);
        Coef(calib, kBlue, kC2) = DecodeModelCoefficient(edid, 0x5C);
        Coef(calib, kBlue, kC1) = DecodeModelCoefficient(edid, 0x5E);
        for (int c = kRed; c <= kBlue; ++c) Coef(calib, c, kC0) = kConstantTerm;
        return true;
    }
    return false;
}

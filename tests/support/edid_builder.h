// A 256-byte EDID block for tests: chromaticities, calibration descriptors, model id and the
// fixed-offset model coefficients, checksum byte; the bytes or their hex text out.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

class EdidBuilder {
  public:
    enum Coordinate { RedX, RedY, GreenX, GreenY, BlueX, BlueY, WhiteX, WhiteY };

    static constexpr int kDescriptorSlotOffset[4] = {0x36, 0x48, 0x5A, 0x6C};
    // Where the listed models keep red c3 c2 c1, green c3 c2 c1, blue c3 c2 c1.
    static constexpr int kModelCoefficientOffset[9] = {0x39, 0x3B, 0x3D, 0x3F, 0x41,
                                                       0x43, 0x45, 0x5C, 0x5E};

    // Raw 16-bit words for a value in hundredths: descriptor form is two's complement, model
    // form sign and magnitude.
    static uint16_t DescriptorForm(int hundredths) { return static_cast<uint16_t>(hundredths); }
    static uint16_t ModelForm(int hundredths) {
        return hundredths < 0 ? static_cast<uint16_t>(0x8000 | (-hundredths & 0x7FFF))
                              : static_cast<uint16_t>(hundredths & 0x7FFF);
    }

    EdidBuilder() { bytes_.fill(0); }

    // The fixed 00 FF FF FF FF FF FF 00 header of a base block.
    EdidBuilder& StandardHeader() {
        static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        for (int i = 0; i < 8; ++i) bytes_[i] = header[i];
        return *this;
    }

    EdidBuilder& Byte(int offset, uint8_t value) {
        bytes_.at(static_cast<size_t>(offset)) = value;
        return *this;
    }

    // Big-endian 16-bit word at offset (the layout of both coefficient forms).
    EdidBuilder& Word(int offset, uint16_t value) {
        Byte(offset, static_cast<uint8_t>(value >> 8));
        return Byte(offset + 1, static_cast<uint8_t>(value & 0xFF));
    }

    // A 10-bit coordinate (0..1023): high 8 bits in their own byte, low 2 packed into 0x19/0x1A.
    EdidBuilder& Chromaticity(Coordinate c, unsigned value10) {
        if (value10 > 1023) throw std::out_of_range("chromaticity is 10 bits");
        static const int kHigh[8] = {0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22};
        const int lowByte = c < BlueX ? 0x19 : 0x1A;
        const int shift = 6 - 2 * (c % 4);
        bytes_[kHigh[c]] = static_cast<uint8_t>(value10 >> 2);
        bytes_[lowByte] =
            static_cast<uint8_t>((bytes_[lowByte] & ~(3u << shift)) | ((value10 & 3u) << shift));
        return *this;
    }
    // All eight coordinates in the order red x, y, green x, y, blue x, y, white x, y.
    EdidBuilder& Chromaticities(const std::array<unsigned, 8>& values10) {
        for (int i = 0; i < 8; ++i) Chromaticity(static_cast<Coordinate>(i), values10[i]);
        return *this;
    }

    // Descriptor slot 0..3: tag at its byte 3, raw 16-bit words from its byte 6 on (at most 6).
    EdidBuilder& Descriptor(int slot, uint8_t tag, std::initializer_list<uint16_t> words = {}) {
        if (slot < 0 || slot > 3 || words.size() > 6) throw std::out_of_range("descriptor");
        const int d = kDescriptorSlotOffset[slot];
        Byte(d + 3, tag);
        int o = d + 6;
        for (uint16_t w : words) {
            Word(o, w);
            o += 2;
        }
        return *this;
    }

    // Manufacturer and product code, bytes 8..11 as one little-endian value.
    EdidBuilder& ModelId(uint32_t id) {
        for (int i = 0; i < 4; ++i) bytes_[8 + i] = static_cast<uint8_t>(id >> (8 * i));
        return *this;
    }

    // Raw model-form words: red c3 c2 c1, green c3 c2 c1, blue c3 c2 c1.
    EdidBuilder& ModelCoefficients(const std::array<uint16_t, 9>& words) {
        for (int i = 0; i < 9; ++i) Word(kModelCoefficientOffset[i], words[i]);
        return *this;
    }

    EdidBuilder& Checksum(uint8_t value) { return Byte(127, value); }
    // The byte that makes bytes 0..127 sum to 0 modulo 256.
    EdidBuilder& ValidChecksum() {
        unsigned sum = 0;
        for (int i = 0; i < 127; ++i) sum += bytes_[i];
        return Checksum(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    }

    const std::array<uint8_t, 256>& Bytes() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }

    // Two lower-case hex digits per byte, no separators (as `reg add /t REG_BINARY /d` takes).
    std::string Hex() const {
        static const char kDigits[] = "0123456789abcdef";
        std::string s;
        s.reserve(512);
        for (uint8_t b : bytes_) {
            s += kDigits[b >> 4];
            s += kDigits[b & 0xF];
        }
        return s;
    }

  private:
    std::array<uint8_t, 256> bytes_;
};

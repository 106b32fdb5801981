// A small big-endian ICC profile reader for tests, written apart from the profile writer so that
// a test reads back what the writer produced without sharing its encodings. Every read is bounds
// checked; the first failure is remembered and later reads return zero, so a test checks ok()
// once instead of after every field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace icc_test {

struct TagEntry {
    std::string signature;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct Mft2 {
    int inputChannels = 0;
    int outputChannels = 0;
    int gridPoints = 0;
    int padding = 0;
    std::array<int32_t, 9> matrix{};  // raw s15Fixed16
    int inputEntries = 0;
    int outputEntries = 0;
    std::vector<uint16_t> inputTables;   // channel by channel
    std::vector<uint16_t> clut;          // gridPoints^3 points of outputChannels values
    std::vector<uint16_t> outputTables;  // channel by channel

    // Output channel c of grid point (i, j, k), the first index varying slowest.
    uint16_t At(int i, int j, int k, int c) const {
        const size_t point = (size_t(i) * gridPoints + size_t(j)) * gridPoints + size_t(k);
        return clut.at(point * outputChannels + c);
    }
};

class IccReader {
  public:
    explicit IccReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (bytes_.size() < 132) {
            Fail("shorter than header and tag count");
            return;
        }
        const uint32_t count = U32(128);
        if (count > (bytes_.size() - 132) / 12) {
            Fail("tag table runs past the end");
            return;
        }
        for (uint32_t k = 0; k < count; ++k) {
            const size_t at = 132 + 12 * size_t(k);
            TagEntry entry{Signature(at), U32(at + 4), U32(at + 8)};
            if (entry.offset > bytes_.size() || entry.size > bytes_.size() - entry.offset) {
                Fail("tag " + entry.signature + " runs past the end");
                return;
            }
            tags_.push_back(entry);
        }
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::vector<TagEntry>& tags() const { return tags_; }

    uint8_t U8(size_t at) const { return Has(at, 1) ? bytes_[at] : 0; }
    uint16_t U16(size_t at) const {
        return Has(at, 2) ? uint16_t((bytes_[at] << 8) | bytes_[at + 1]) : 0;
    }
    uint32_t U32(size_t at) const {
        if (!Has(at, 4)) return 0;
        return (uint32_t(bytes_[at]) << 24) | (uint32_t(bytes_[at + 1]) << 16) |
               (uint32_t(bytes_[at + 2]) << 8) | uint32_t(bytes_[at + 3]);
    }
    int32_t S32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    double S15Fixed16(size_t at) const { return S32(at) / 65536.0; }
    std::string Signature(size_t at) const {
        if (!Has(at, 4)) return std::string();
        return std::string(reinterpret_cast<const char*>(&bytes_[at]), 4);
    }

    // Header fields.
    uint32_t ProfileSize() const { return U32(0); }
    std::string Cmm() const { return Signature(4); }
    uint32_t Version() const { return U32(8); }
    std::string DeviceClass() const { return Signature(12); }
    std::string ColourSpace() const { return Signature(16); }
    std::string ConnectionSpace() const { return Signature(20); }
    std::array<int, 6> DateTime() const {  // year, month, day, hours, minutes, seconds
        std::array<int, 6> fields{};
        for (size_t n = 0; n < 6; ++n) fields[n] = U16(24 + 2 * n);
        return fields;
    }
    std::string FileSignature() const { return Signature(36); }
    std::string Platform() const { return Signature(40); }
    uint32_t Flags() const { return U32(44); }
    std::string Manufacturer() const { return Signature(48); }
    std::string Model() const { return Signature(52); }
    uint32_t RenderingIntent() const { return U32(64); }
    std::array<int32_t, 3> Illuminant() const { return {S32(68), S32(72), S32(76)}; }
    std::string Creator() const { return Signature(80); }

    const TagEntry* Find(const std::string& signature) const {
        for (const TagEntry& entry : tags_) {
            if (entry.signature == signature) return &entry;
        }
        return nullptr;
    }

    // Tag decoders; each checks the type signature, the reserved bytes and the declared size.
    std::array<double, 3> Xyz(const std::string& signature) {
        std::array<int32_t, 3> raw = XyzRaw(signature);
        return {raw[0] / 65536.0, raw[1] / 65536.0, raw[2] / 65536.0};
    }
    std::array<int32_t, 3> XyzRaw(const std::string& signature) {
        const TagEntry* tag = TypedTag(signature, "XYZ ", 20);
        if (tag == nullptr) return {};
        return {S32(tag->offset + 8), S32(tag->offset + 12), S32(tag->offset + 16)};
    }

    std::vector<uint16_t> Curve(const std::string& signature) {
        const TagEntry* tag = TypedTag(signature, "curv", 12);
        if (tag == nullptr) return {};
        const uint32_t count = U32(tag->offset + 8);
        if (tag->size != 12 + 2 * size_t(count)) {
            Fail(signature + ": curve size does not match its entry count");
            return {};
        }
        std::vector<uint16_t> entries(count);
        for (uint32_t i = 0; i < count; ++i) entries[i] = U16(tag->offset + 12 + 2 * size_t(i));
        return entries;
    }

    std::string Text(const std::string& signature) {
        const TagEntry* tag = TypedTag(signature, "text", 9);
        if (tag == nullptr) return std::string();
        return TerminatedText(tag->offset + 8, tag->size - 8, signature);
    }

    std::string Desc(const std::string& signature) {
        const TagEntry* tag = TypedTag(signature, "desc", 12);
        if (tag == nullptr) return std::string();
        const uint32_t count = U32(tag->offset + 8);
        if (count == 0 || tag->size != 91 + size_t(count) - 1) {
            Fail(signature + ": description size does not match its count");
            return std::string();
        }
        std::string text = TerminatedText(tag->offset + 12, count, signature);
        const size_t tail = tag->offset + 12 + count;
        if (U32(tail) != 0 || U32(tail + 4) != 0 || U16(tail + 8) != 0 || U8(tail + 10) != 0) {
            Fail(signature + ": Unicode or ScriptCode part is not empty");
        }
        for (size_t n = 0; n < 67; ++n) {
            if (U8(tail + 11 + n) != 0) Fail(signature + ": Macintosh description is not empty");
        }
        return text;
    }

    Mft2 Lut16(const std::string& signature) {
        Mft2 lut;
        const TagEntry* tag = TypedTag(signature, "mft2", 52);
        if (tag == nullptr) return lut;
        const size_t at = tag->offset;
        lut.inputChannels = U8(at + 8);
        lut.outputChannels = U8(at + 9);
        lut.gridPoints = U8(at + 10);
        lut.padding = U8(at + 11);
        for (size_t n = 0; n < 9; ++n) lut.matrix[n] = S32(at + 12 + 4 * n);
        lut.inputEntries = U16(at + 48);
        lut.outputEntries = U16(at + 50);
        const size_t inputCount = size_t(lut.inputChannels) * lut.inputEntries;
        size_t points = 1;
        for (int n = 0; n < lut.inputChannels; ++n) points *= size_t(lut.gridPoints);
        const size_t clutCount = points * lut.outputChannels;
        const size_t outputCount = size_t(lut.outputChannels) * lut.outputEntries;
        if (tag->size != 52 + 2 * (inputCount + clutCount + outputCount)) {
            Fail(signature + ": lut16 size does not match its dimensions");
            return lut;
        }
        size_t cursor = at + 52;
        auto take = [&](size_t count, std::vector<uint16_t>& into) {
            into.resize(count);
            for (size_t n = 0; n < count; ++n, cursor += 2) into[n] = U16(cursor);
        };
        take(inputCount, lut.inputTables);
        take(clutCount, lut.clut);
        take(outputCount, lut.outputTables);
        return lut;
    }

  private:
    bool Has(size_t at, size_t count) const {
        if (at > bytes_.size() || count > bytes_.size() - at) {
            Fail("read past the end at " + std::to_string(at));
            return false;
        }
        return ok();
    }

    void Fail(const std::string& why) const {
        if (error_.empty()) error_ = why;
    }

    const TagEntry* TypedTag(const std::string& signature, const char* type, size_t minimumSize) {
        const TagEntry* tag = Find(signature);
        if (tag == nullptr) {
            Fail("no tag " + signature);
            return nullptr;
        }
        if (tag->size < minimumSize || Signature(tag->offset) != type ||
            U32(tag->offset + 4) != 0) {
            Fail(signature + ": not a " + type + " tag");
            return nullptr;
        }
        return tag;
    }

    // count bytes at `at` holding text and exactly one zero byte, the last.
    std::string TerminatedText(size_t at, size_t count, const std::string& signature) {
        if (count == 0 || !Has(at, count) || U8(at + count - 1) != 0) {
            Fail(signature + ": text not ended by a zero byte");
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(&bytes_[at]), count - 1);
        if (text.find('\0') != std::string::npos) Fail(signature + ": zero byte inside text");
        return text;
    }

    std::vector<uint8_t> bytes_;
    std::vector<TagEntry> tags_;
    mutable std::string error_;  // the first failure; reads are const
};

}  // namespace icc_test

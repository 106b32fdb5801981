// Reading the display profile: the byte encodings, the tag table walk that takes out the three
// colorants and the three tone curves, and the whole-file read. Portable: no Windows header;
// the query of the screen's profile is LoadDisplayProfile (display_profile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "transform/correction/correction_state.h"

// The value whose most significant byte is the first of the bytes as they stand in the file,
// given the value of a native (little-endian) load of them.
uint32_t FromBigEndian32(uint32_t value);
uint16_t FromBigEndian16(uint16_t value);

// The four characters of a tag name, the first in the most significant byte.
constexpr uint32_t MakeTagSignature(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// Bounds-checked big-endian reads over a borrowed span. Offsets and lengths are 64-bit so that
// the sums of 32-bit file values cannot wrap; a read that does not fit gives 0.
class BigEndianReader {
  public:
    BigEndianReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    bool Fits(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    uint32_t U32(uint64_t offset) const;
    int32_t S32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    // The bytes at offset, or null when length bytes do not fit there.
    const uint8_t* Bytes(uint64_t offset, uint64_t length) const {
        return Fits(offset, length) ? data_ + offset : nullptr;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

// True when the path is the system's sRGB profile: longer than 28 characters and ending in
// exactly "sRGB Color Space Profile.icm" (case-sensitive).
bool IsSystemSrgbProfilePath(const char* path);

// The profile bytes become the state's; the tag table is walked, the six tags are taken out and
// the tables and the matrix are built. True with the state ready; false leaves it not ready,
// holding what was built until ReleaseCorrectionTables.
bool LoadProfileFromBytes(CorrectionState* state, std::unique_ptr<uint8_t[]> bytes, size_t length);

// Reads the whole file at path once and loads it as above; false when it cannot be opened or
// read whole, or when its buffer cannot be allocated.
bool LoadProfileFromFile(CorrectionState* state, const char* path);

/*
 * Loads a display profile into a CorrectionState. LoadProfileFromFile reads the whole file into
 * one buffer and hands it to LoadProfileFromBytes, which takes ownership of it. That function
 * checks the tag count and table bounds, then scans every table entry for the six used signatures
 * and checks that their data fits. It then reads the colorants and curves, transposes the
 * colorants into the display matrix and builds the decode table and correction matrix. Only after
 * all that does it mark the state ready and prepare the row kernels. All reads go through
 * BigEndianReader, so a read that falls outside the file gives 0 and never reads past the buffer.
 */
#include "transform/correction/profile_reader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "transform/correction/correction.h"
#include "transform/correction/row_correction.h"

namespace {

// The tag count is a 32-bit value at byte 128. Table entries start at 132, 12 bytes each:
// signature, data offset, size.
constexpr uint64_t kTagCountOffset = 128;
constexpr uint64_t kTagTableOffset = 132;
constexpr uint64_t kTagEntrySize = 12;
// Colorant tag: type signature, reserved, then X, Y, Z at +8, +12, +16.
constexpr uint64_t kColorantDataSize = 20;
// Tone-curve tag: type signature, reserved, entry count at +8, entries from +12.
constexpr uint64_t kCurveCountOffset = 8;
constexpr uint64_t kCurveEntriesOffset = 12;

constexpr char kSrgbProfileName[] = "sRGB Color Space Profile.icm";
// sizeof counts the terminating NUL, hence the minus one.
constexpr size_t kSrgbProfileNameLength = sizeof kSrgbProfileName - 1;  // 28

enum class TagKind { Colorant, Curve };
struct UsedTag {
    uint32_t signature;
    TagKind kind;
    CorrectionChannel channel;
};
// In the order in which a signature is compared.
constexpr UsedTag kUsedTags[] = {
    {MakeTagSignature("rXYZ"), TagKind::Colorant, kChannelRed},
    {MakeTagSignature("gXYZ"), TagKind::Colorant, kChannelGreen},
    {MakeTagSignature("bXYZ"), TagKind::Colorant, kChannelBlue},
    {MakeTagSignature("rTRC"), TagKind::Curve, kChannelRed},
    {MakeTagSignature("gTRC"), TagKind::Curve, kChannelGreen},
    {MakeTagSignature("bTRC"), TagKind::Curve, kChannelBlue},
};
constexpr int kUsedTagCount = sizeof kUsedTags / sizeof kUsedTags[0];

// Whether the data of one of the six tags lies within the file.
bool TagDataFits(const BigEndianReader& in, const UsedTag& tag, uint64_t offset) {
    if (tag.kind == TagKind::Colorant) return in.Fits(offset, kColorantDataSize);
    // Needs the 12-byte curve header first. Then count entries of 2 bytes each, e.g. count 256
    // needs 512 bytes from offset + 12; the 64-bit product cannot wrap.
    if (!in.Fits(offset, kCurveEntriesOffset)) return false;
    const int32_t count = in.S32(offset + kCurveCountOffset);
    return count >= 1 && in.Fits(offset + kCurveEntriesOffset, 2 * static_cast<uint64_t>(count));
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

uint32_t FromBigEndian32(uint32_t value) {
    // Example: file bytes 12 34 56 78 load natively as 0x78563412, and the swap gives 0x12345678.
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

uint16_t FromBigEndian16(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t BigEndianReader::U32(uint64_t offset) const {
    // Out-of-range reads give 0.
    if (!Fits(offset, 4)) return 0;
    uint32_t raw;
    std::memcpy(&raw, data_ + offset, sizeof raw);
    return FromBigEndian32(raw);
}

bool IsSystemSrgbProfilePath(const char* path) {
    const size_t length = std::strlen(path);
    // The strict greater-than means the bare file name with no directory prefix is not matched.
    return length > kSrgbProfileNameLength &&
           std::memcmp(path + length - kSrgbProfileNameLength, kSrgbProfileName,
                       kSrgbProfileNameLength) == 0;
}

bool LoadProfileFromBytes(CorrectionState* state, std::unique_ptr<uint8_t[]> bytes, size_t length) {
    // Cleared first so every early return below leaves the state not ready. Null bytes give length
    // 0, which then fails the header check.
    state->ready = false;
    state->profileBytes = std::move(bytes);
    state->profileLength = state->profileBytes ? length : 0;
    const BigEndianReader in(state->profileBytes.get(), state->profileLength);

    if (!in.Fits(0, kTagTableOffset)) return false;
    const int32_t tagCount = in.S32(kTagCountOffset);
    // A zero or negative count is rejected before the table bound is computed.
    if (tagCount < 1 ||
        !in.Fits(kTagTableOffset, kTagEntrySize * static_cast<uint64_t>(tagCount))) {
        return false;
    }

    // The whole table first: every entry of the six tags must have its data within the file,
    // and of two entries with one signature the later is the one used.
    uint64_t dataOffset[kUsedTagCount] = {};
    bool found[kUsedTagCount] = {};
    for (int32_t k = 0; k < tagCount; ++k) {
        const uint64_t entry = kTagTableOffset + kTagEntrySize * static_cast<uint64_t>(k);
        const uint32_t signature = in.U32(entry);
        const uint64_t offset = in.U32(entry + 4);  // the size at entry + 8 is not used
        for (int t = 0; t < kUsedTagCount; ++t) {
            if (signature != kUsedTags[t].signature) continue;
            // A used tag whose data does not fit fails the whole load, even if a later duplicate
            // entry would fit.
            if (!TagDataFits(in, kUsedTags[t], offset)) return false;
            dataOffset[t] = offset;
            found[t] = true;
            break;
        }
    }
    // All six tags must be present.
    for (bool f : found) {
        if (!f) return false;
    }

    for (int t = 0; t < kUsedTagCount; ++t) {
        const UsedTag& tag = kUsedTags[t];
        const uint64_t offset = dataOffset[t];
        if (tag.kind == TagKind::Colorant) {
            for (int axis = 0; axis < 3; ++axis) {
                // Signed 16.16 fixed point: 0x00010000 gives 1.0 and 0xFFFF0000 gives -1.0.
                state->colorants[3 * tag.channel + axis] = in.S32(offset + 8 + 4 * axis) / 65536.0;
            }
        } else {
            const int32_t count = in.S32(offset + kCurveCountOffset);
            state->curveCounts[tag.channel] = count;
            const uint8_t* entries =
                in.Bytes(offset + kCurveEntriesOffset, 2 * static_cast<uint64_t>(count));
            if (!BuildInverseTrcTable(entries, count, state->InverseTrcTable[tag.channel])) {
                return false;
            }
        }
    }

    // Columns R, G, B of the display matrix are the three colorants.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Example: entry 3 (row 1, column 0) is red's Y.
            state->DisplayMatrix[3 * row + column] = state->colorants[3 * column + row];
        }
    }
    if (!BuildSrgbDecodeTable(state) || !BuildCorrectionMatrix(state)) return false;
    state->ready = true;
    // Runs after ready is set because PrepareRowCorrection does nothing on a state that is not
    // ready.
    PrepareRowCorrection(state);
    return true;
}

bool LoadProfileFromFile(CorrectionState* state, const char* path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file.get());
    // ftell gives -1 on failure.
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    const size_t length = static_cast<size_t>(end);
    // At least one byte, so an empty file still gets a buffer and is then rejected by the header
    // check.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!bytes) return false;
    if (std::fread(bytes.get(), 1, length, file.get()) != length) return false;
    // Closed before parsing, since the bytes are all in memory.
    file.reset();
    return LoadProfileFromBytes(state, std::move(bytes), length);
}

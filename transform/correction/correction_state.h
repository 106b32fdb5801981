// The correction state of one call of the work routine: the screen's profile as read, the
// display's colorants and matrices, and the tables built from them. Portable: no Windows header.
// One state per call; nothing in it is shared between calls or threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kProfilePathLength = 256;
constexpr int kTableSize = 256;

enum CorrectionChannel { kChannelRed = 0, kChannelGreen = 1, kChannelBlue = 2 };

// Precomputed layout for correcting whole rows (row_correction.h); built when the state becomes
// ready, derived only from the tables and the matrix below.
struct RowCorrectionTables;
struct RowCorrectionTablesDeleter {
    void operator()(RowCorrectionTables* tables) const;
};

struct CorrectionState {
    // The path GetICMProfileA reported, with its terminator; zero-filled before the query.
    char profilePath[kProfilePathLength] = {};
    // The whole profile file as read.
    std::unique_ptr<uint8_t[]> profileBytes;
    size_t profileLength = 0;
    // rX, rY, rZ, gX, gY, gZ, bX, bY, bZ.
    double colorants[9] = {};
    // Display RGB to XYZ, row-major: rows X, Y, Z; columns R, G, B.
    double DisplayMatrix[9] = {};
    // inverse(DisplayMatrix) * SrgbToXyzD50 is computed here, then copied to CorrectionMatrix.
    double workingMatrix[9] = {};
    // Linear sRGB levels (columns R, G, B) to linear display levels (rows R, G, B).
    double CorrectionMatrix[9] = {};
    // Entry count of each tone curve as read (red, green, blue).
    int32_t curveCounts[3] = {};
    // Per channel: linear level 0..255 to device code 0..255; absent until built.
    std::unique_ptr<uint16_t[]> InverseTrcTable[3];
    // Linear level (0..255, with its fraction) of each 8-bit sRGB code; absent until built.
    std::unique_ptr<double[]> SrgbDecodeTable;
    // Every table and both matrices built: CorrectPixels corrects only then.
    bool ready = false;

    std::unique_ptr<RowCorrectionTables, RowCorrectionTablesDeleter> rowTables;
};

// EDID colour decoding: chromaticities from the standard fields, calibration coefficients from
// the maker's descriptors (tags 0x0F, 0x0E, 0x0D) or, for the listed models, fixed offsets.
// Portable: the block is any 256 bytes, used as read (no header or checksum test).
#pragma once

#include <cstdint>

#include "discovery/colour_types.h"

// Bits first..last of value (bit 0 least significant); last == -1 means a single bit; the two
// are swapped when last < first; fields wider than 16 bits or above bit 16 give 0.
uint32_t GetBitField(uint32_t value, int32_t first, int32_t last);

// Coefficient in descriptor form: big-endian 16 bits at edid[offset], two's complement
// except 0x8000 -> 0, times 0.01f.
float DecodeDescriptorCoefficient(const uint8_t* edid, int offset);
// Coefficient in model form: sign and magnitude, times 0.01f.
float DecodeModelCoefficient(const uint8_t* edid, int offset);

// Fills the eight chromaticity floats from bytes 0x19..0x22.
void DecodeChromaticity(const uint8_t* edid, float* chroma);

// Fills the twelve calibration floats and the descriptor slots; false when the block holds
// neither complete descriptors nor a listed model (some values may be written already).
bool DecodeCalibration(const uint8_t* edid, float* calib, int32_t* redDesc, int32_t* greenBlueDesc);

// Correction of whole rows of the work routine's samples: premultiplied 32-bit samples in
// memory order blue, green, red, alpha. Every sample comes out exactly as CorrectPixels makes
// it from the sample's red, green and blue with the count 1; alpha is never touched.
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transform/correction/correction_state.h"
#include "transform/correction/processor_features.h"

// Corrects width samples in place. Returns 0, touching nothing, when the state is not ready,
// else 1.
int CorrectSampleRow(const CorrectionState* state, uint8_t* samples, size_t width);

// Derives the row tables from a ready state (the reader does this when it sets ready). A state
// without them, or whose tables could not be allocated, is corrected pixel by pixel instead.
void PrepareRowCorrection(CorrectionState* state);

// The instruction sets of the row path; CorrectSampleRow takes the best that this processor has
// and this system saves the registers of. Tests and the benchmark run each one against the
// reference.
enum class RowKernel { Scalar, Sse2, Avx2, Avx512 };
// The widest kernel that the features allow; the plain one where the system saves no SSE
// registers.
RowKernel ChooseRowKernel(const ProcessorFeatures& features, bool systemSavesXmm);
// This process's choice, made once.
RowKernel ChosenRowKernel();
bool IsRowKernelAvailable(RowKernel kernel);
// False, touching nothing, when the kernel is not available or the state has no row tables.
bool CorrectSampleRowWith(const CorrectionState* state, RowKernel kernel, uint8_t* samples,
                          size_t width);

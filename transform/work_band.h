// The row loop of the work routine, shared by the transform (over the COM surface pointers)
// and the native tests and benchmark (over the in-memory cursors): both kinds of pointer have
// MoveToRow, UnpackPremult, PackPremultAndMove and OverArrayAndMove. Portable: no Windows
// header.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "transform/correction/correction_state.h"
#include "transform/dxt/samples.h"
#include "transform/correction/row_correction.h"

// Reads each row of the band while *continueFlag is non-zero, corrects its red, green and blue
// when correct is true (every sample as CorrectPixels corrects one triple; alpha untouched,
// pure white kept) and packs the row into the output, or blends it over the output when doOver
// is true. Outputs that are not premultiplied get a scratch row for blending. False only when
// the row buffers cannot be allocated; nothing is written then.
template <class ReadPointer, class WritePointer, class Flag>
bool CorrectBandRows(ReadPointer* in, WritePointer* out, uint32_t width, uint32_t height,
                     const Flag* continueFlag, bool doOver, DXSAMPLEFORMAT outputFormat,
                     const CorrectionState* state, bool correct) {
    std::unique_ptr<DXPMSAMPLE[]> row(new (std::nothrow) DXPMSAMPLE[width ? width : 1]);
    std::unique_ptr<DXSAMPLE[]> scratch;
    if (outputFormat != DXPF_PMARGB32)
        scratch.reset(new (std::nothrow) DXSAMPLE[width ? width : 1]);
    if (!row || (outputFormat != DXPF_PMARGB32 && !scratch)) return false;

    for (uint32_t y = 0; *continueFlag && y < height; ++y) {
        in->MoveToRow(y);
        in->UnpackPremult(row.get(), width, false);
        if (correct) CorrectSampleRow(state, reinterpret_cast<uint8_t*>(row.get()), width);
        out->MoveToRow(y);
        if (doOver)
            out->OverArrayAndMove(scratch.get(), row.get(), width);
        else
            out->PackPremultAndMove(row.get(), width);
    }
    return true;
}

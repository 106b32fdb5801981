// The floating-point state that the correction's exact results need, for code that runs inside
// someone else's process: image hosts often run the x87 at 24-bit precision (a 3-D device does
// by default) or round another way. While a FloatingPointScope lives, the x87 computes doubles at
// 53-bit precision, rounding to nearest, with every exception masked, and so does MXCSR (no flush
// to zero) where the SSE registers are in use; when it ends, the caller's whole state (control
// and status words, MXCSR) is back. Portable: no Windows header. One per thread, not shared.
#pragma once

#include <cstdint>

class FloatingPointScope {
  public:
    FloatingPointScope();
    ~FloatingPointScope();
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

    // The x87 control word for the correction: all exceptions masked, 53-bit precision, round
    // to nearest. MXCSR likewise: all masked, round to nearest, no flush to zero.
    static constexpr uint16_t kX87ControlWord = 0x027F;
    static constexpr uint32_t kMxcsr = 0x1F80;

  private:
    // FNSTENV's 28-byte protected-mode environment: control, status and tag words and the last
    // instruction's pointers.
    uint8_t x87Environment_[28];
    uint32_t mxcsr_ = 0;
    bool mxcsrSaved_ = false;
};

// The x87 control word and MXCSR of this thread, for tests. ReadMxcsrSse and WriteMxcsrSse may
// run only where SseRegistersUsable().
uint16_t ReadX87ControlWord();
void WriteX87ControlWord(uint16_t word);
uint32_t ReadMxcsrSse();
void WriteMxcsrSse(uint32_t value);

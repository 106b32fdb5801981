// The floating-point state of the transform's work inside a host: 53-bit precision and round to
// nearest on the x87, round to nearest without flushing in MXCSR, while the scope lives; the
// caller's control and status words and MXCSR back afterwards.
#include "transform/correction/floating_point_scope.h"

#include <gtest/gtest.h>

#include "transform/correction/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
namespace {

uint16_t X87StatusWord() {
    uint16_t word;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}

// What a 3-D device leaves a host with: 24-bit precision, and here also rounding toward zero.
constexpr uint16_t kHostControlWord = 0x0C7F;
// Round toward zero, flush to zero, denormals are zero, every exception masked.
constexpr uint32_t kHostMxcsr = 0x1F80 | 0x6000 | 0x8000 | 0x0040;

// Sums whose last bits depend on the precision and the rounding: under 24-bit precision the
// first is 1, and toward zero the second loses its last bit.
double OnePlusTiny() {
    volatile double one = 1.0, tiny = 0x1p-30;
    return one + tiny;
}
double ThirdTimesThree() {
    volatile double third = 1.0 / 3.0, three = 3.0;
    return third * three;  // 1 when rounded to nearest, 1 - 2^-53 toward zero
}

TEST(FloatingPointScope, TheCorrectionsArithmeticInsideTheHostsAfter) {
    const uint16_t oldWord = ReadX87ControlWord();
    const bool sse = SseRegistersUsable();
    const uint32_t oldMxcsr = sse ? ReadMxcsrSse() : 0;
    WriteX87ControlWord(kHostControlWord);
    if (sse) WriteMxcsrSse(kHostMxcsr);
    const uint16_t hostStatus = X87StatusWord();
    {
        FloatingPointScope scope;
        EXPECT_EQ(ReadX87ControlWord(), FloatingPointScope::kX87ControlWord);
        if (sse) EXPECT_EQ(ReadMxcsrSse(), FloatingPointScope::kMxcsr);
        EXPECT_EQ(OnePlusTiny(), 1.0 + 0x1p-30);
        EXPECT_EQ(ThirdTimesThree(), 1.0);
        volatile double big = 1e308;
        volatile double overflow = big * 10.0;  // raises overflow and inexact in here
        EXPECT_GT(overflow, big);
    }
    const uint16_t hostWord = ReadX87ControlWord();
    const uint16_t statusAfter = X87StatusWord();
    const uint32_t hostMxcsr = sse ? ReadMxcsrSse() : 0;
    WriteX87ControlWord(oldWord);
    if (sse) WriteMxcsrSse(oldMxcsr);
    EXPECT_EQ(hostWord, kHostControlWord);
    // The exception flags that the scope raised are gone with it (the stack top may differ).
    EXPECT_EQ(statusAfter & 0x3F, hostStatus & 0x3F);
    if (sse) EXPECT_EQ(hostMxcsr, kHostMxcsr);
}

}  // namespace
#endif

#include "transform/correction/floating_point_scope.h"

#include "transform/correction/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define HUEVANTA_X86 1
#endif

#ifdef HUEVANTA_X86

uint16_t ReadX87ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void WriteX87ControlWord(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// MXCSR exists only with SSE: these two are compiled for it alone and called only where the
// SSE registers are usable.
__attribute__((noinline, target("sse"))) uint32_t ReadMxcsrSse() { return _mm_getcsr(); }

__attribute__((noinline, target("sse"))) void WriteMxcsrSse(uint32_t value) { _mm_setcsr(value); }

FloatingPointScope::FloatingPointScope() {
    // FNSTENV also masks every x87 exception, so nothing traps before the new word is loaded.
    __asm__ volatile("fnstenv %0" : "=m"(x87Environment_));
    WriteX87ControlWord(kX87ControlWord);
    if (SseRegistersUsable()) {
        mxcsr_ = ReadMxcsrSse();
        mxcsrSaved_ = true;
        WriteMxcsrSse(kMxcsr);
    }
}

FloatingPointScope::~FloatingPointScope() {
    if (mxcsrSaved_) WriteMxcsrSse(mxcsr_);
    // The caller's status word comes back with its control word, so flags that the correction
    // raised cannot trap later under exceptions the caller unmasked.
    __asm__ volatile("fldenv %0" : : "m"(x87Environment_));
}

#else

uint16_t ReadX87ControlWord() { return 0; }
void WriteX87ControlWord(uint16_t) {}
uint32_t ReadMxcsrSse() { return 0; }
void WriteMxcsrSse(uint32_t) {}
FloatingPointScope::FloatingPointScope() : x87Environment_() {}
FloatingPointScope::~FloatingPointScope() {}

#endif

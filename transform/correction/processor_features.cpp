#include "transform/correction/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define HUEVANTA_X86 1
#endif

#ifdef HUEVANTA_X86
namespace {

// XCR0, the register state that the system enabled for XSAVE; call only where CPUID says the
// system set OSXSAVE, or the instruction faults.
unsigned ReadEnabledRegisterState() {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

}  // namespace
#endif

ProcessorFeatures ReadProcessorFeatures() {
    ProcessorFeatures f;
#ifdef HUEVANTA_X86
    unsigned a, b, c, d;
    // Also false on a processor without CPUID (before the i686, which the kit does not run on).
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.sse = (d >> 25) & 1;
    f.sse2 = (d >> 26) & 1;
    const bool avx = (c >> 28) & 1;
    const bool osxsave = (c >> 27) & 1;
    unsigned max = __get_cpuid_max(0, nullptr);
    unsigned b7 = 0, c7 = 0;
    if (max >= 7) {
        unsigned a7, d7;
        __cpuid_count(7, 0, a7, b7, c7, d7);
    }
    if (!avx || !osxsave) return f;
    const unsigned state = ReadEnabledRegisterState();
    const bool ymm = (state & 0x06) == 0x06;         // SSE and AVX state
    const bool zmm = ymm && (state & 0xE0) == 0xE0;  // mask, upper ZMM and high ZMM state
    f.avx2 = ymm && ((b7 >> 5) & 1);
    f.avx512 = zmm && f.avx2 && ((b7 >> 16) & 1)  // F
               && ((b7 >> 17) & 1)                // DQ
               && ((b7 >> 30) & 1)                // BW
               && ((b7 >> 31) & 1)                // VL
               && ((c7 >> 1) & 1);                // VBMI
#endif
    return f;
}

bool SseRegistersUsable() {
    static const bool usable = ReadProcessorFeatures().sse && SystemSavesXmmRegisters();
    return usable;
}

// What the processor and the running system offer the row kernels. The kit runs on the PCs of
// Windows 95 to XP, so nothing wider than the i686 runs unless both say yes: the processor has
// the instructions (CPUID), and the system saves their registers on a thread switch (for SSE
// the system's word, SystemSavesXmmRegisters; for AVX the register state that the system
// enabled for XSAVE, read with XGETBV, which Windows XP and older never enable).
// Portable: no Windows header.
#pragma once

struct ProcessorFeatures {
    bool sse = false;
    bool sse2 = false;
    // AVX and AVX2, with the YMM state enabled by the system.
    bool avx2 = false;
    // AVX-512 F, BW, VL, DQ and VBMI, with the ZMM and mask state enabled by the system.
    bool avx512 = false;
};

// This processor's (CPUID, XGETBV); all false where the processor is not an x86.
ProcessorFeatures ReadProcessorFeatures();

// Whether the running system saves the SSE registers on a thread switch. Defined for each
// system: always on Linux; on Windows by version (system_xmm_win32.cpp).
bool SystemSavesXmmRegisters();

// The SSE registers (and MXCSR) may be used in this process: the processor has SSE and the
// system saves them. Asked once.
bool SseRegistersUsable();

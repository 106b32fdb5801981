// The row kernel that a process on this machine should correct with, by the compiler's own
// reading of the processor (which includes the register state that the system enabled for AVX);
// the system saves the SSE registers on Linux and on the Windows versions that Wine reports by
// default. An oracle apart from the kit's own dispatch.
#pragma once

#include "transform/correction/row_correction.h"

#if defined(__i386__) || defined(__x86_64__)
inline RowKernel ExpectedKernelHere() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vbmi"))
        return RowKernel::Avx512;
    if (__builtin_cpu_supports("avx2")) return RowKernel::Avx2;
    if (__builtin_cpu_supports("sse2")) return RowKernel::Sse2;
    return RowKernel::Scalar;
}
#endif

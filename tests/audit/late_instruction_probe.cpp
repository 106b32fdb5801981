// Instructions that the Pentium Pro lacks and that use no MMX, SSE or AVX register, outside any
// function named for an instruction set: the instruction audit must refuse all three functions.
// ReadProcessorFeatures bears a guarded function's name and runs the one instruction its guard
// allows, and two it does not; ReadsXcr0 runs the instruction that the feature reading may run
// behind its check, under another name; UsesEachLateInstruction runs each listed instruction
// once (17), so a count below that names one the audit no longer sees. Never run: it is only
// disassembled.

__attribute__((noinline)) unsigned ReadProcessorFeatures() {
    unsigned low, high, index = 0;
    // xmm0 is not named as clobbered: this target has no SSE registers to tell the compiler of.
    __asm__ volatile("xgetbv\n\trdtscp\n\txorps %%xmm0, %%xmm0"
                     : "=a"(low), "=d"(high), "+c"(index));
    return low;
}

__attribute__((noinline)) unsigned ReadsXcr0() {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

__attribute__((noinline)) void UsesEachLateInstruction(void* area) {
    __asm__ volatile(
        "xgetbv\n\t"
        "rdrand %%eax\n\t"
        "rdseed %%eax\n\t"
        "fxsave (%0)\n\t"
        "fxrstor (%0)\n\t"
        "xsave (%0)\n\t"
        "xsaveopt (%0)\n\t"
        "xsavec (%0)\n\t"
        "xsaves (%0)\n\t"
        "xrstor (%0)\n\t"
        "xrstors (%0)\n\t"
        "rdtscp\n\t"
        "endbr32\n\t"
        "femms\n\t"
        "prefetch (%0)\n\t"
        "prefetchw (%0)\n\t"
        "pfadd %%mm1, %%mm0"
        :
        : "r"(area)
        : "eax", "ecx", "edx", "memory");
}

int main(int argc, char**) {
    alignas(64) static char area[4096];
    if (argc > 99) {
        UsesEachLateInstruction(area);
        return int(ReadsXcr0() + ReadProcessorFeatures());
    }
    return 0;
}

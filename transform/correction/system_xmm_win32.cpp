/*
 * Tells whether the running Windows saves the SSE registers across thread switches.
 * SystemSavesXmmRegisters asks the processor first, then passes the real system calls to
 * SystemSavesXmmRegistersWith, which tells NT-family systems from 9x ones by GetVersion. On 32-bit
 * builds the 9x answer comes from ProbeSse. Its hand-linked frame sends an invalid-opcode fault to
 * SseProbeHandler. Both share g_sseProbeInstruction, which the probe writes before its instruction
 * runs and the handler compares against the fault address.
 */
#include "transform/correction/system_xmm_win32.h"

#include "transform/correction/processor_features.h"

#ifndef PF_XMMI_INSTRUCTIONS_AVAILABLE
// Defined here only where the Windows headers lack these feature numbers.
#define PF_XMMI_INSTRUCTIONS_AVAILABLE 6
#endif
#ifndef PF_XMMI64_INSTRUCTIONS_AVAILABLE
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10
#endif

#ifdef __i386__

const void* volatile g_sseProbeInstruction;

const void* SseProbeInstruction() { return g_sseProbeInstruction; }

extern "C" EXCEPTION_DISPOSITION __cdecl SseProbeHandler(EXCEPTION_RECORD* record, void*,
                                                         CONTEXT* context, void*) {
    // A call made during an unwind must not resume execution, so it is passed on.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    if (record->ExceptionCode != STATUS_ILLEGAL_INSTRUCTION ||
        record->ExceptionAddress != g_sseProbeInstruction) {
        return ExceptionContinueSearch;
    }
    context->Eip += 3;  // xorps %xmm0, %xmm0
    // Clearing EAX is what makes ProbeSse report false, since the probe set it to 1 before the
    // instruction.
    context->Eax = 0;
    return ExceptionContinueExecution;
}

__attribute__((noinline, noclone, target("sse"))) bool ProbeSse() {
    int ran;
    HUEVANTA_SSE_PROBE("xorps %%xmm0, %%xmm0", ran, "xmm0");
    return ran != 0;
}

#endif

namespace {

bool RunSseInstruction() {
#ifdef __i386__
    return ProbeSse();
#else
    return true;  // every x86-64 system saves them
#endif
}

}  // namespace

XmmSystemCalls SystemXmmCalls() {
    XmmSystemCalls calls = {};
    calls.getVersion = GetVersion;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel) {
        calls.isProcessorFeaturePresent = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "IsProcessorFeaturePresent")));
    }
    calls.runSseInstruction = RunSseInstruction;
    return calls;
}

bool SystemSavesXmmRegistersWith(const XmmSystemCalls& calls) {
    // GetVersion keeps the major version in the low byte of its low word and the minor version in
    // the high byte: a low word of 0x0A04 gives major 4, minor 10.
    const DWORD version = calls.getVersion();
    const unsigned major = LOBYTE(LOWORD(version));
    const unsigned minor = HIBYTE(LOWORD(version));
    if (!(version & 0x80000000u)) {  // NT family
        if (major < 5) return false;
        // A null IsProcessorFeaturePresent, where kernel32 has no such export, counts as no.
        return calls.isProcessorFeaturePresent &&
               (calls.isProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) ||
                calls.isProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    }
    if (major == 4 && minor == 0) return false;  // Windows 95
    return calls.runSseInstruction();
}

bool SystemSavesXmmRegisters() {
    // Without SSE the probe would only fault; the processor's answer comes first.
    if (!ReadProcessorFeatures().sse) return false;
    return SystemSavesXmmRegistersWith(SystemXmmCalls());
}

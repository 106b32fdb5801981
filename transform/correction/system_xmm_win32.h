// Whether the running Windows saves the SSE registers, from what the system reports, through
// calls that tests replace.
#pragma once

#include <windows.h>

struct XmmSystemCalls {
    DWORD(WINAPI* getVersion)();
    // kernel32's IsProcessorFeaturePresent where the system exports it, else null.
    BOOL(WINAPI* isProcessorFeaturePresent)(DWORD feature);
    // Runs one SSE instruction: false when it faults, that is, where the system never enabled SSE.
    bool (*runSseInstruction)();
};

// The real calls.
XmmSystemCalls SystemXmmCalls();

// Windows 95 and NT 4.0 never save the SSE registers. From Windows 2000 on, the system says
// whether it enabled SSE (PF_XMMI_INSTRUCTIONS_AVAILABLE). Windows 98 and Me say nothing: there
// an SSE instruction runs where the system enabled SSE and faults as an invalid opcode where it
// did not, so one is tried.
bool SystemSavesXmmRegistersWith(const XmmSystemCalls& calls);

#ifdef __i386__
// Runs one SSE instruction under an exception frame of its own; true when it ran.
bool ProbeSse();
// The probe frame's handler: an invalid opcode at the probe's instruction resumes after it with
// the result cleared; anything else goes on to the next handler.
extern "C" EXCEPTION_DISPOSITION __cdecl SseProbeHandler(EXCEPTION_RECORD* record, void* frame,
                                                         CONTEXT* context, void* dispatcher);
// The address of the probe's 3-byte instruction, once the probe has run.
const void* SseProbeInstruction();
#endif

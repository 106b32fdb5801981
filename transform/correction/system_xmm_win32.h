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
// Where the running probe's instruction lies: the probe sets it before the instruction runs.
extern const void* volatile g_sseProbeInstruction;

// The probe's body, around INSTRUCTION (3 bytes: the handler resumes after it): links a frame of
// SseProbeHandler into the thread's chain at FS:[0], records where INSTRUCTION lies, runs it with
// EAX = 1 (0 once the handler resumed), stores EAX in RAN and unlinks the frame. The frame is
// linked by hand: the compiler has no structured exception handling for this target, and the 9x
// systems have no vectored handlers. The registers INSTRUCTION changes follow as clobbers.
#define HUEVANTA_SSE_PROBE(INSTRUCTION, RAN, ...)      \
    __asm__ volatile(                                  \
        "pushl %[handler]\n\t"                         \
        "pushl %%fs:0\n\t"                             \
        "movl %%esp, %%fs:0\n\t"                       \
        "movl $1f, %[at]\n\t"                          \
        "movl $1, %%eax\n"                             \
        "1:\n\t" INSTRUCTION                           \
        "\n\t"                                         \
        "movl (%%esp), %%ecx\n\t"                      \
        "movl %%ecx, %%fs:0\n\t"                       \
        "addl $8, %%esp"                               \
        : "=&a"(RAN), [at] "=m"(g_sseProbeInstruction) \
        : [handler] "r"(&SseProbeHandler)              \
        : "ecx", "memory", ##__VA_ARGS__)
#endif

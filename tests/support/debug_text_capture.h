// Collects what the process writes to the debugger output, in order, together with events that a
// test adds (its doubles' calls, say). While a capture lives, OutputDebugStringA itself jumps to
// the capture, so no debug exception is raised and no handler runs inside the loader (a library's
// DllMain writes there too): the texts arrive the same way on every loader and under an emulator.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class DebugTextCapture {
  public:
    DebugTextCapture() {
        s_events = &m_events;
        m_target = reinterpret_cast<BYTE*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "OutputDebugStringA"));
        if (m_target) {
            std::memcpy(m_saved, m_target, sizeof m_saved);
            BYTE jump[sizeof m_saved] = {0xE9};  // jmp rel32 to Capture
            const auto rel = static_cast<int32_t>(reinterpret_cast<intptr_t>(&Capture) -
                                                  reinterpret_cast<intptr_t>(m_target + 5));
            std::memcpy(jump + 1, &rel, sizeof rel);
            m_patched = Write(jump);
        }
    }
    ~DebugTextCapture() {
        if (m_patched) Write(m_saved);
        s_events = nullptr;
    }
    DebugTextCapture(const DebugTextCapture&) = delete;
    DebugTextCapture& operator=(const DebugTextCapture&) = delete;

    // False when the output could not be taken over: a test that expects texts then fails.
    bool active() const { return m_patched; }
    // Texts and the added events, in the order they happened.
    const std::vector<std::string>& events() const { return m_events; }
    void Clear() { m_events.clear(); }
    static void Add(const std::string& event) {
        if (s_events) s_events->push_back(event);
    }

  private:
    static void WINAPI Capture(LPCSTR text) { Add(text ? text : ""); }

    bool Write(const BYTE (&code)[5]) {
        DWORD old = 0;
        if (!VirtualProtect(m_target, sizeof code, PAGE_EXECUTE_READWRITE, &old)) return false;
        std::memcpy(m_target, code, sizeof code);
        VirtualProtect(m_target, sizeof code, old, &old);
        FlushInstructionCache(GetCurrentProcess(), m_target, sizeof code);
        return true;
    }

    static inline std::vector<std::string>* s_events = nullptr;
    std::vector<std::string> m_events;
    BYTE* m_target = nullptr;
    BYTE m_saved[5] = {};
    bool m_patched = false;
};

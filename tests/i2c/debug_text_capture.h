// Collects what the process writes to the debugger output, in order, together with the events
// that the test doubles report: OutputDebugStringA raises the exception 0x40010006 (text length,
// text address), which a vectored handler sees before anyone else.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class DebugTextCapture {
  public:
    DebugTextCapture() {
        s_events = &m_events;
        m_handler = AddVectoredExceptionHandler(1, &Handler);
    }
    ~DebugTextCapture() {
        RemoveVectoredExceptionHandler(m_handler);
        s_events = nullptr;
    }
    DebugTextCapture(const DebugTextCapture&) = delete;
    DebugTextCapture& operator=(const DebugTextCapture&) = delete;

    // Texts and the doubles' events, in the order they happened.
    const std::vector<std::string>& events() const { return m_events; }
    void Clear() { m_events.clear(); }
    static void Add(const std::string& event) {
        if (s_events) s_events->push_back(event);
    }

  private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        if (record->ExceptionCode != 0x40010006 || record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        Add(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
        return EXCEPTION_CONTINUE_EXECUTION;  // seen: no debugger to pass it on to
    }

    static inline std::vector<std::string>* s_events = nullptr;
    std::vector<std::string> m_events;
    PVOID m_handler = nullptr;
};

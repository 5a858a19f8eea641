/*
 * Ends the whole process when a step forbidden during a running call is attempted, after sending
 * the reason to the debugger.
 */
#include "stand_ins/control/call_rules.h"

#include <string>

namespace orva::stand_in {

void call_rules::must_be_outside_calls(const wchar_t* what) const noexcept
{
    if (running_ > 0)
        fail_hard(what);
}

void fail_hard(const wchar_t* why) noexcept
{
    std::wstring line = L"stand-in connection control: ";
    line += why;
    line += L"\n";
    ::OutputDebugStringW(line.c_str());
    ::TerminateProcess(::GetCurrentProcess(), broken_rule_exit_code);
    // TerminateProcess may return before the process is gone, and this function must not.
    for (;;)
        ::Sleep(INFINITE);
}

} // namespace orva::stand_in

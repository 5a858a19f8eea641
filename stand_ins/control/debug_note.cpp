/*
 * Builds one prefixed, newline-ended line and passes it to the debugger output; an exception while
 * building it drops the note.
 */
#include "stand_ins/control/debug_note.h"

#include <windows.h>

#include <string>

namespace orva::stand_in {

void note(const wchar_t* what) noexcept
try {
    const std::wstring line = std::wstring(L"stand-in control: ") + what + L"\n";
    ::OutputDebugStringW(line.c_str());
} catch (...) {
}

} // namespace orva::stand_in

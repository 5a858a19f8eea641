#pragma once
// A message loop of the control's own, as some controls run one while they wait for something:
// it dispatches whatever comes for `milliseconds`, and swallows WM_QUIT as careless ones do.
#include <windows.h>

namespace orva::stand_in {

// `inside` names the call it runs in, for the note that says it ran.
void pump_messages_for(DWORD milliseconds, const wchar_t* inside) noexcept;

} // namespace orva::stand_in

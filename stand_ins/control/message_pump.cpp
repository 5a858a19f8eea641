/*
 * Dispatches the calling thread's messages until a deadline, sleeping in between until input
 * arrives or the time runs out. The deadline is checked only once the queue is empty, so even 0
 * milliseconds drains it once, and a slow handler can overrun it.
 */
#include "stand_ins/control/message_pump.h"

#include "stand_ins/control/debug_note.h"

#include <string>

namespace orva::stand_in {

void pump_messages_for(DWORD milliseconds, const wchar_t* inside) noexcept
{
    note((std::wstring(L"runs a message loop of its own inside ") + inside).c_str());
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end)
            return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

} // namespace orva::stand_in

#pragma once
// Window classes of this exe, registered on first use.
#include "platform/basics/unique_handle.h"

#include <windows.h>

namespace orva {

// Registers `name` with `proc` unless it already is; throws orva::error when it cannot.
void register_window_class(const wchar_t* name, WNDPROC proc, HICON icon = nullptr, HCURSOR cursor = nullptr);

// A message-only window of class `name` (registered with `proc` when needed) made for `owner`,
// which its procedure finds with window_owner(). Throws orva::error when it cannot be made.
unique_window make_message_window(const wchar_t* name, WNDPROC proc, void* owner);

// For a window procedure: the object the window was made for (CreateWindowEx's last argument),
// kept in the window's user data from WM_NCCREATE on; nullptr once WM_NCDESTROY has come, so a
// message that arrives after its object has gone finds nobody.
template <typename Owner>
Owner* window_owner(HWND window, UINT message, LPARAM l) noexcept
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return owner;
}

} // namespace orva

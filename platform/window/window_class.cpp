/*
 * Registers window classes on demand and makes message-only windows of them, passing the owner to
 * the window procedure through CreateWindowExW's last argument.
 */
#include "platform/window/window_class.h"

#include "platform/basics/error.h"

namespace orva {

void register_window_class(const wchar_t* name, WNDPROC proc, HICON icon, HCURSOR cursor)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A name already registered keeps its first procedure, icon and cursor; those given now are
    // ignored.
    if (::GetClassInfoExW(instance, name, &wc))
        return;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    // Another thread may register the name after the check above; that counts as success.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw_last_error();
}

unique_window make_message_window(const wchar_t* name, WNDPROC proc, void* owner)
{
    register_window_class(name, proc);
    unique_window window(
        ::CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), owner));
    if (!window)
        throw_last_error();
    return window;
}

} // namespace orva

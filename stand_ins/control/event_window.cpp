/*
 * Gives its owner a hidden message-only window, through which other threads can have it called on
 * the window's own thread. The constructor makes sure the shared window class is registered and
 * passes the owner as the creation parameter; wake() posts a private message, which the window
 * procedure turns into on_wake().
 */
#include "stand_ins/control/event_window.h"

#include "platform/basics/error.h"
#include "platform/window/window_class.h"
#include "stand_ins/control/module.h"

#include <mutex>

namespace orva::stand_in {
namespace {

constexpr wchar_t class_name[] = L"OrvaStandInConnectionEvents";
constexpr UINT wake_message = WM_APP + 1;

// The window class lives while some window of it does: unregistered with the last one, so an
// unloaded and reloaded DLL never meets a class that points into its old copy.
std::mutex class_lock;
int class_users = 0;

void use_class(WNDPROC procedure)
{
    std::lock_guard lock(class_lock);
    if (class_users == 0) {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = procedure;
        c.hInstance = module::handle();
        c.lpszClassName = class_name;
        if (!::RegisterClassExW(&c))
            throw_last_error();
    }
    // Reached only with the class registered; after a failed registration the count stays 0 and
    // the next window tries again.
    ++class_users;
}

void release_class() noexcept
{
    std::lock_guard lock(class_lock);
    if (--class_users == 0)
        ::UnregisterClassW(class_name, module::handle());
}

} // namespace

event_window::event_window(event_window_owner& owner)
{
    use_class(&event_window::procedure);
    window_.reset(::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module::handle(), &owner));
    if (!window_) {
        // Read first, because release_class calls into Windows and may overwrite the thread's last
        // error.
        const DWORD failure = ::GetLastError();
        release_class();
        throw_hresult(HRESULT_FROM_WIN32(failure));
    }
}

event_window::~event_window()
{
    // The window has to go before its class: Windows refuses to unregister a class that still has
    // windows.
    window_.reset();
    release_class();
}

void event_window::wake() const noexcept
{
    ::PostMessageW(window_.get(), wake_message, 0, 0);
}

LRESULT CALLBACK event_window::procedure(HWND window, UINT message, WPARAM w, LPARAM l) noexcept
{
    auto* owner = window_owner<event_window_owner>(window, message, l);
    if (message == wake_message) {
        if (owner)
            owner->on_wake();
        // Nothing of the owner is touched after on_wake, which may have ended it.
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

} // namespace orva::stand_in

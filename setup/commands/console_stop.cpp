#include "setup/commands/console_stop.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

namespace orva::setup {
namespace {

// The handler runs on a thread of the system's, maybe after the owner has gone, so its events
// live as long as the process.
struct signal_events {
    unique_kernel_handle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_kernel_handle finished{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

signal_events& events()
{
    static signal_events events;
    return events;
}

BOOL WINAPI on_console_signal(DWORD signal) noexcept
{
    ::SetEvent(events().stop.get());
    // After a close, logoff or shutdown the process ends as soon as the handler returns: give
    // the command the moment it needs to release what it holds.
    if (signal != CTRL_C_EVENT && signal != CTRL_BREAK_EVENT)
        ::WaitForSingleObject(events().finished.get(), 4000);
    return TRUE;
}

} // namespace

console_stop::console_stop()
{
    if (!events().stop || !events().finished || !::SetConsoleCtrlHandler(&on_console_signal, TRUE))
        throw_last_error();
}

console_stop::~console_stop()
{
    ::SetEvent(events().finished.get());
    ::SetConsoleCtrlHandler(&on_console_signal, FALSE);
}

HANDLE console_stop::event() const noexcept
{
    return events().stop.get();
}

} // namespace orva::setup

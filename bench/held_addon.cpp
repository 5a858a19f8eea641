// Linked into the stand-in add-on to make the bench's ORVA.exe: after it has recorded its start it
// waits for the bench's hold (see addon_hold.h) before ending. Without a hold it is the stand-in.
#include "bench/addon_hold.h"

#include <windows.h>

#include <iterator>

namespace {

void wait_for_release() noexcept
{
    wchar_t name[128] = {};
    const DWORD length = ::GetEnvironmentVariableW(orva::bench::addon_hold_variable, name, std::size(name));
    if (length == 0 || length >= std::size(name))
        return;
    // Gone already: the bench has let go.
    const orva::unique_kernel_handle release(::OpenEventW(SYNCHRONIZE, FALSE, name));
    if (release)
        ::WaitForSingleObject(release.get(), orva::bench::addon_hold_limit_ms);
}

// Destroyed at the add-on's exit, once wWinMain has returned: its start is recorded and stamped
// by then, so the wait adds nothing to what the bench times.
struct hold_at_exit {
    hold_at_exit() = default;
    hold_at_exit(const hold_at_exit&) = delete;
    hold_at_exit& operator=(const hold_at_exit&) = delete;
    ~hold_at_exit() { wait_for_release(); }
} hold;

} // namespace

#pragma once
// The writing end of the system debug channel, with a bound on every wait. OutputDebugString waits
// for the channel's mutex without end and then up to 10 s for the listener's "buffer ready": a
// listener that stops reading would hold every line that long. This writer waits at most as long
// as it is told, and then gives the line up.
#include "platform/basics/srw_mutex.h"
#include "platform/basics/unique_handle.h"

#include <windows.h>

#include <functional>
#include <string_view>

namespace orva {

// The channel's named objects as the writer reaches them: the system's in the program; in tests,
// objects of the test's own that record what was asked.
struct debug_channel_objects {
    std::function<HANDLE(const wchar_t* name, DWORD access)> open_mapping;
    std::function<HANDLE(const wchar_t* name, DWORD access)> open_event;
    // Creates the mutex with `security`, or opens the one that exists; either way asking `access`.
    std::function<HANDLE(SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access)> create_mutex;
    std::function<void(void* view)> unmap;
};
const debug_channel_objects& system_debug_channel_objects();

// The mutex by which writers of every level take turns at the buffer: the rights the system gives
// its own (all to SYSTEM and Administrators; wait, release and read its security to everyone, so
// that any program's debug output, OutputDebugString's included, still opens it when we made it).
inline constexpr wchar_t debug_turns_mutex_name[] = L"DBWinMutex";
inline constexpr wchar_t debug_turns_mutex_security[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;WD)";
// What a writer uses of it: waiting and releasing.
inline constexpr DWORD debug_turns_mutex_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;

class debug_channel_writer {
public:
    explicit debug_channel_writer(debug_channel_objects objects = system_debug_channel_objects());

    // Writes `line` (with its final line break) for the channel's listener. True when a listener
    // took it or none listens; false when the channel stayed busy for `wait_ms`.
    bool write(std::wstring_view line, DWORD wait_ms) noexcept;

private:
    HANDLE turns_mutex() noexcept;

    debug_channel_objects objects_;
    srw_mutex lock_; // the mutex's handle, made by the first line that can
    unique_kernel_handle mutex_;
};

// Through the system's channel, from any thread.
bool write_to_debug_channel(std::wstring_view line, DWORD wait_ms) noexcept;

} // namespace orva

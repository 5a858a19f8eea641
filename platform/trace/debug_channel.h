#pragma once
// The reading end of the system debug channel, where OutputDebugString's text goes when no
// debugger is attached: the shared buffer DBWIN_BUFFER and its two events, owned as
// debug-output viewers own them. The channel takes one listener at a time.
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <optional>
#include <string>

namespace orva {

// The channel's objects and the buffer's layout (the writer's process id, then its NUL-terminated
// 8-bit text), as every writer and listener know them.
inline constexpr wchar_t debug_buffer_name[] = L"DBWIN_BUFFER";
inline constexpr wchar_t debug_buffer_ready_name[] = L"DBWIN_BUFFER_READY";
inline constexpr wchar_t debug_data_ready_name[] = L"DBWIN_DATA_READY";
inline constexpr DWORD debug_buffer_size = 4096;

struct debug_message {
    DWORD pid;
    std::wstring text; // from the system's 8-bit code page, without its final line break
};

// Another listener owns the channel.
class debug_channel_taken : public error {
public:
    debug_channel_taken();

protected:
    explicit debug_channel_taken(std::wstring text);
};

// The channel's objects exist and deny this process: a listener of another level or user made
// them with its own default security.
class debug_channel_denied : public debug_channel_taken {
public:
    debug_channel_denied();
};

// What a new listener makes of a buffer that exists already. Writers keep the buffer of a listener
// that has gone while they wait for its "buffer ready", and writers that come meanwhile find it and
// wait too: a buffer with no listener can outlive its listener for as long as lines keep coming.
enum class existing_buffer {
    refuse,    // another listener may own it: debug_channel_taken
    take_over, // no other listener can run (the caller knows): read what its writers wait to write
};

class debug_channel {
public:
    // Owns the channel and tells writers it is ready; throws debug_channel_taken (or
    // debug_channel_denied). Every process of the user may write to it, at any level, as
    // debug-output viewers allow: a launcher started by an elevated simulator and one started
    // by a normal one are heard alike, whichever prompt listens.
    explicit debug_channel(existing_buffer existing = existing_buffer::refuse);
    debug_channel(const debug_channel&) = delete;
    debug_channel& operator=(const debug_channel&) = delete;

    // The next message; nothing when `timeout_ms` passes or `stop` (when given) is signalled first.
    std::optional<debug_message> next(DWORD timeout_ms, HANDLE stop = nullptr);

private:
    unique_kernel_handle buffer_;
    unique_kernel_handle buffer_ready_;
    unique_kernel_handle data_ready_;
    unique_mapped_view view_;
};

} // namespace orva

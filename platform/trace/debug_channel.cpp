/*
 * Sets up the listener's side of the debug channel and reads it one message at a time.
 * Construction makes or opens the buffer, then both events, maps the view, and only then signals
 * "buffer ready" to let a writer in. After that, next waits for "data ready", copies the message
 * out and signals "buffer ready" again, handing the one buffer to the next writer.
 */
#include "platform/trace/debug_channel.h"

#include "platform/basics/same_user_security.h"
#include "platform/basics/text.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace orva {
namespace {

// What writers need (OutputDebugString maps the buffer for writing, waits for "buffer ready"
// and sets "data ready"), what the listener needs, and reading the security back.
constexpr DWORD event_access = SYNCHRONIZE | EVENT_MODIFY_STATE;
constexpr DWORD buffer_access = SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_QUERY;

unique_kernel_handle create_event(const wchar_t* name)
{
    same_user_security security(event_access | READ_CONTROL, integrity_level::low);
    // Flags 0 make a new event auto-reset and unsignalled, so one signal lets one waiter through.
    unique_kernel_handle event(::CreateEventExW(security.attributes(), name, 0, event_access));
    if (!event && ::GetLastError() == ERROR_ACCESS_DENIED)
        throw debug_channel_denied();
    if (!event)
        throw_last_error();
    return event;
}

// Making a buffer that exists asks for all access, which the buffer of another listener like
// this one does not grant either: one that opens for reading is only taken, or taken over.
unique_kernel_handle create_buffer(existing_buffer existing)
{
    same_user_security security(buffer_access | READ_CONTROL, integrity_level::low);
    unique_kernel_handle buffer(::CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                                                     debug_buffer_size, debug_buffer_name));
    if (!buffer && ::GetLastError() == ERROR_ACCESS_DENIED) {
        unique_kernel_handle readable(::OpenFileMappingW(FILE_MAP_READ, FALSE, debug_buffer_name));
        if (!readable)
            throw debug_channel_denied();
        if (existing == existing_buffer::refuse)
            throw debug_channel_taken();
        return readable;
    }
    if (!buffer)
        throw_last_error();
    // Creation also succeeds on a mapping that exists; only the last error tells, so it is read
    // before another call can change it.
    if (::GetLastError() == ERROR_ALREADY_EXISTS && existing == existing_buffer::refuse)
        throw debug_channel_taken();
    return buffer;
}

// The scan stops at max, so text without a NUL cannot run past the view: at most 4096 - 4 = 4092
// bytes.
std::wstring text_of(const char* data, size_t max)
{
    std::string_view text(data, ::strnlen(data, max));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return ansi_to_wide(text);
}

} // namespace

debug_channel_taken::debug_channel_taken()
    : debug_channel_taken(L"another program listens on the debug channel (DBWIN_BUFFER)")
{
}

debug_channel_taken::debug_channel_taken(std::wstring text)
    : error(std::move(text), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
{
}

// Handlers for debug_channel_taken catch this too, with the same HRESULT.
debug_channel_denied::debug_channel_denied()
    : debug_channel_taken(L"the debug channel (DBWIN_BUFFER) was made by a program that denies this one access")
{
}

debug_channel::debug_channel(existing_buffer existing) : buffer_(create_buffer(existing))
{
    buffer_ready_ = create_event(debug_buffer_ready_name);
    data_ready_ = create_event(debug_data_ready_name);
    view_.reset(::MapViewOfFile(buffer_.get(), FILE_MAP_READ, 0, 0, debug_buffer_size));
    if (!view_)
        throw_last_error();
    ::SetEvent(buffer_ready_.get());
}

std::optional<debug_message> debug_channel::next(DWORD timeout_ms, HANDLE stop)
{
    const HANDLE waited[] = {data_ready_.get(), stop};
    const DWORD count = stop ? 2 : 1;
    // The lowest signalled index wins, so a waiting message is returned even when stop is set;
    // timeout, stop and a failed wait all give nothing.
    if (::WaitForMultipleObjects(count, waited, FALSE, timeout_ms) != WAIT_OBJECT_0)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(view_.get());
    debug_message message{0, {}};
    std::memcpy(&message.pid, bytes, sizeof(message.pid));
    // Converted into its own string before the signal below, after which a writer may overwrite
    // the buffer.
    message.text = text_of(bytes + sizeof(message.pid), debug_buffer_size - sizeof(message.pid));
    ::SetEvent(buffer_ready_.get());
    return message;
}

} // namespace orva

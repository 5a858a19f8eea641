/*
 * Receives what programs write with OutputDebugString, through one shared buffer and two events.
 * Setting the buffer-ready event lets a writer fill the buffer; the writer sets the data-ready
 * event, and the reader copies the message and sets buffer-ready again. The constructor first sets
 * it once the view is mapped, so no message is invited before it can be read.
 */
#include "platform/debug_channel.h"

#include "platform/text.h"

#include <cstring>
#include <string_view>

namespace orva {
namespace {

// The buffer's layout: the writer's process id, then its NUL-terminated 8-bit text.
constexpr DWORD buffer_size = 4096;

unique_kernel_handle create_event(const wchar_t* name)
{
    unique_kernel_handle event(::CreateEventW(nullptr, FALSE, FALSE, name));
    if (!event)
        throw_last_error();
    return event;
}

std::wstring text_of(const char* data, size_t max)
{
    // The length is bounded, so text that fills the buffer without a NUL is not read past its end.
    std::string_view text(data, ::strnlen(data, max));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return ansi_to_wide(text);
}

} // namespace

debug_channel_taken::debug_channel_taken()
    : error(L"another program listens on the debug channel (DBWIN_BUFFER)", HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
{
}

debug_channel::debug_channel()
    : buffer_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, buffer_size, L"DBWIN_BUFFER"))
{
    if (!buffer_)
        throw_last_error();
    // Creation succeeds for an existing name too and only the last error tells, so it is read
    // before any other system call.
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        throw debug_channel_taken();
    buffer_ready_ = create_event(L"DBWIN_BUFFER_READY");
    data_ready_ = create_event(L"DBWIN_DATA_READY");
    view_.reset(::MapViewOfFile(buffer_.get(), FILE_MAP_READ, 0, 0, buffer_size));
    if (!view_)
        throw_last_error();
    ::SetEvent(buffer_ready_.get());
}

std::optional<debug_message> debug_channel::next(DWORD timeout_ms, HANDLE stop)
{
    const HANDLE waited[] = {data_ready_.get(), stop};
    const DWORD count = stop ? 2 : 1;
    // The lowest signalled index wins, so a message that is ready comes before a stop; a stop, a
    // timeout and a failed wait all give nothing.
    if (::WaitForMultipleObjects(count, waited, FALSE, timeout_ms) != WAIT_OBJECT_0)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(view_.get());
    debug_message message{0, {}};
    std::memcpy(&message.pid, bytes, sizeof(message.pid));
    // At most 4096 - 4 = 4092 bytes, copied before the event below lets the next writer overwrite
    // them.
    message.text = text_of(bytes + sizeof(message.pid), buffer_size - sizeof(message.pid));
    ::SetEvent(buffer_ready_.get());
    return message;
}

} // namespace orva

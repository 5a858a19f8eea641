#include "tests/support/debug_listener.h"

#include "platform/error.h"
#include "platform/text.h"
#include "tests/support/process.h"

#include <cstring>

namespace orva::test {
namespace {

// The protocol's layout: the writer's process id, then its NUL-terminated 8-bit text.
constexpr DWORD buffer_size = 4096;
constexpr DWORD poll_ms = 50;  // how soon the reader notices that it must stop

unique_kernel_handle create_event(const wchar_t* name)
{
    unique_kernel_handle event(::CreateEventW(nullptr, FALSE, FALSE, name));
    if (!event)
        throw_last_error();
    return event;
}

std::wstring text_of(const char* data, size_t max)
{
    std::string_view text(data, ::strnlen(data, max));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return ansi_to_wide(text);
}

} // namespace

debug_listener::debug_listener()
    : buffer_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, buffer_size, L"DBWIN_BUFFER"))
{
    if (!buffer_)
        throw_last_error();
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        throw error(L"another debug-output listener owns DBWIN_BUFFER");
    buffer_ready_ = create_event(L"DBWIN_BUFFER_READY");
    data_ready_ = create_event(L"DBWIN_DATA_READY");
    view_.reset(::MapViewOfFile(buffer_.get(), FILE_MAP_READ, 0, 0, buffer_size));
    if (!view_)
        throw_last_error();
    reader_ = std::thread([this] { read_loop(); });
}

debug_listener::~debug_listener()
{
    stop_ = true;
    reader_.join();
}

void debug_listener::read_loop()
{
    const auto* bytes = static_cast<const char*>(view_.get());
    ::SetEvent(buffer_ready_.get());
    while (!stop_) {
        if (::WaitForSingleObject(data_ready_.get(), poll_ms) != WAIT_OBJECT_0)
            continue;
        DWORD pid = 0;
        std::memcpy(&pid, bytes, sizeof(pid));
        auto text = text_of(bytes + sizeof(pid), buffer_size - sizeof(pid));
        {
            const std::lock_guard guard(lock_);
            lines_.push_back({pid, std::move(text)});
        }
        ::SetEvent(buffer_ready_.get());
    }
}

std::vector<std::wstring> debug_listener::lines_of(DWORD pid) const
{
    const std::lock_guard guard(lock_);
    std::vector<std::wstring> found;
    for (const auto& line : lines_) {
        if (line.pid == pid)
            found.push_back(line.text);
    }
    return found;
}

size_t debug_listener::total_lines() const
{
    const std::lock_guard guard(lock_);
    return lines_.size();
}

bool debug_listener::wait_for_line(DWORD pid, std::wstring_view prefix, std::chrono::milliseconds timeout) const
{
    return eventually(
        [&] {
            for (const auto& line : lines_of(pid)) {
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            }
            return false;
        },
        timeout);
}

} // namespace orva::test

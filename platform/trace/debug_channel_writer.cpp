#include "platform/trace/debug_channel_writer.h"

#include "platform/trace/debug_channel.h"
#include "platform/basics/mutex_turn.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace orva {
namespace {

// What the text may fill: the buffer less the writer's process id and the text's NUL.
constexpr size_t text_room = debug_buffer_size - sizeof(DWORD) - 1;

// Writers of every level share the mutex that takes turns at the buffer; made by us only when no
// writer has made it yet. Everyone may wait on it, as every program may write debug output.
HANDLE make_turns_mutex() noexcept
{
    HANDLE opened = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"DBWinMutex");
    if (opened)
        return opened;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;0x00100001;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        return ::CreateMutexW(nullptr, FALSE, L"DBWinMutex");
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE made = ::CreateMutexW(&attributes, FALSE, L"DBWinMutex");
    ::LocalFree(descriptor);
    return made;
}

// Kept for the process's life, as OutputDebugString keeps its own.
HANDLE turns_mutex() noexcept
{
    static HANDLE mutex = make_turns_mutex();
    return mutex;
}

// The system's 8-bit code page, in which listeners read the channel; cut to the buffer's room.
std::string channel_text(std::wstring_view line)
{
    std::string text = narrow(line, CP_ACP);
    if (text.size() > text_room)
        text.resize(text_room);
    return text;
}

DWORD left_of(ULONGLONG start, DWORD wait_ms) noexcept
{
    const ULONGLONG spent = ::GetTickCount64() - start;
    return spent >= wait_ms ? 0 : static_cast<DWORD>(wait_ms - spent);
}

} // namespace

bool write_to_debug_channel(std::wstring_view line, DWORD wait_ms) noexcept
try {
    if (::IsDebuggerPresent()) {
        // A debugger takes the line from OutputDebugString's exception, without the channel.
        ::OutputDebugStringW(std::wstring(line).c_str());
        return true;
    }
    const ULONGLONG start = ::GetTickCount64();
    unique_kernel_handle buffer(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, debug_buffer_name));
    if (!buffer)
        return true; // nobody listens
    unique_kernel_handle buffer_ready(::OpenEventW(SYNCHRONIZE, FALSE, debug_buffer_ready_name));
    unique_kernel_handle data_ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, debug_data_ready_name));
    const HANDLE mutex = turns_mutex();
    if (!buffer_ready || !data_ready || !mutex)
        return true; // a listener half made, or one we may not write to: nothing would reach it
    unique_mapped_view view(::MapViewOfFile(buffer.get(), FILE_MAP_WRITE, 0, 0, debug_buffer_size));
    if (!view)
        return true;
    const std::string text = channel_text(line);
    // Once "buffer ready" is ours, nothing may fail before "data ready": the listener would wait
    // for data, and every writer for the buffer.
    const mutex_turn turn(mutex, wait_ms);
    if (!turn.taken() || ::WaitForSingleObject(buffer_ready.get(), left_of(start, wait_ms)) != WAIT_OBJECT_0)
        return false;
    auto* bytes = static_cast<char*>(view.get());
    const DWORD pid = ::GetCurrentProcessId();
    std::memcpy(bytes, &pid, sizeof(pid));
    std::memcpy(bytes + sizeof(pid), text.data(), text.size());
    bytes[sizeof(pid) + text.size()] = '\0';
    view.reset();
    ::SetEvent(data_ready.get());
    return true;
} catch (...) {
    return false;
}

} // namespace orva

#include "platform/trace/debug_channel_writer.h"

#include "platform/trace/debug_channel.h"
#include "platform/basics/deadline.h"
#include "platform/basics/mutex_turn.h"
#include "platform/basics/text.h"

#include <sddl.h>

#include <cstring>
#include <mutex>
#include <string>

namespace orva {
namespace {

// What the text may fill: the buffer less the writer's process id and the text's NUL.
constexpr size_t text_room = debug_buffer_size - sizeof(DWORD) - 1;

// The system's 8-bit code page, in which listeners read the channel; cut to the buffer's room.
std::string channel_text(std::wstring_view line)
{
    std::string text = narrow(line, CP_ACP);
    if (text.size() > text_room)
        text.resize(text_room);
    return text;
}

HANDLE create_mutex_with(const wchar_t* sddl, const debug_channel_objects& objects) noexcept
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE made = nullptr;
    try {
        made = objects.create_mutex(&attributes, debug_turns_mutex_name, debug_turns_mutex_access);
    } catch (...) {
    }
    ::LocalFree(descriptor);
    return made;
}

// The buffer's view, given back through the objects that mapped it.
class channel_view {
public:
    channel_view(HANDLE mapping, const debug_channel_objects& objects) noexcept
        : objects_(objects), view_(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, debug_buffer_size))
    {
    }
    channel_view(const channel_view&) = delete;
    channel_view& operator=(const channel_view&) = delete;
    ~channel_view() { reset(); }
    char* bytes() const noexcept { return static_cast<char*>(view_); }
    void reset() noexcept
    {
        if (view_)
            objects_.unmap(view_);
        view_ = nullptr;
    }

private:
    const debug_channel_objects& objects_;
    void* view_;
};

} // namespace

const debug_channel_objects& system_debug_channel_objects()
{
    static const debug_channel_objects objects{
        [](const wchar_t* name, DWORD access) { return ::OpenFileMappingW(access, FALSE, name); },
        [](const wchar_t* name, DWORD access) { return ::OpenEventW(access, FALSE, name); },
        [](SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access) {
            return ::CreateMutexExW(security, name, 0, access);
        },
        [](void* view) { ::UnmapViewOfFile(view); }};
    return objects;
}

debug_channel_writer::debug_channel_writer(debug_channel_objects objects) : objects_(std::move(objects))
{
}

// Kept once made, as OutputDebugString keeps its own; a failure is not kept: another writer may
// make the mutex, or a listener come, by the next line.
HANDLE debug_channel_writer::turns_mutex() noexcept
{
    const std::lock_guard hold(lock_);
    if (!mutex_)
        mutex_.reset(create_mutex_with(debug_turns_mutex_security, objects_));
    return mutex_.get();
}

bool debug_channel_writer::write(std::wstring_view line, DWORD wait_ms) noexcept
try {
    const deadline until = deadline::in(wait_ms);
    unique_kernel_handle buffer(objects_.open_mapping(debug_buffer_name, FILE_MAP_WRITE));
    if (!buffer)
        return true; // nobody listens
    unique_kernel_handle buffer_ready(objects_.open_event(debug_buffer_ready_name, SYNCHRONIZE));
    unique_kernel_handle data_ready(objects_.open_event(debug_data_ready_name, EVENT_MODIFY_STATE));
    if (!buffer_ready || !data_ready)
        return true; // a listener half made, or one we may not write to: nothing would reach it
    const HANDLE mutex = turns_mutex();
    if (!mutex)
        return true;
    channel_view view(buffer.get(), objects_);
    if (!view.bytes())
        return true;
    const std::string text = channel_text(line);
    // Once "buffer ready" is ours, nothing may fail before "data ready": the listener would wait
    // for data, and every writer for the buffer.
    const mutex_turn turn(mutex, until.cap(wait_ms));
    if (!turn.taken() || ::WaitForSingleObject(buffer_ready.get(), until.left()) != WAIT_OBJECT_0)
        return false;
    const DWORD pid = ::GetCurrentProcessId();
    std::memcpy(view.bytes(), &pid, sizeof(pid));
    std::memcpy(view.bytes() + sizeof(pid), text.data(), text.size());
    view.bytes()[sizeof(pid) + text.size()] = '\0';
    // Data ready before the view goes: a process ended between the two still hands the buffer back.
    ::SetEvent(data_ready.get());
    view.reset();
    return true;
} catch (...) {
    return false;
}

bool write_to_debug_channel(std::wstring_view line, DWORD wait_ms) noexcept
try {
    if (::IsDebuggerPresent()) {
        // A debugger takes the line from OutputDebugString's exception, without the channel.
        ::OutputDebugStringW(std::wstring(line).c_str());
        return true;
    }
    // Made on the first line and kept until the process ends: a line may come from anywhere.
    static debug_channel_writer* const writer = new debug_channel_writer();
    return writer->write(line, wait_ms);
} catch (...) {
    return false;
}

} // namespace orva

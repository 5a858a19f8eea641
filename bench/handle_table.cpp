/*
 * Reads the system-wide handle table through ntdll, filters it down to one process, and finds a
 * handle's type by querying a duplicate of it. A caller takes handles_of before and after some
 * work, then gives both sets to describe_new_handles while it still holds the process open. Sets
 * are compared by handle value alone.
 */
#include "bench/handle_table.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <algorithm>
#include <map>
#include <vector>

namespace orva::bench {
namespace {

// One row of the "extended" table, whose process ids are not cut to 16 bits.
struct handle_entry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle_value;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG handle_attributes;
    ULONG reserved;
};
struct handle_entries {
    ULONG_PTR count;
    ULONG_PTR reserved;
    // Declared as one row, but count rows follow in the buffer.
    handle_entry rows[1];
};
struct counted_text { // UNICODE_STRING
    // In bytes, not characters, and without counting a terminator.
    USHORT length;
    USHORT maximum_length;
    wchar_t* buffer;
};

constexpr ULONG system_extended_handle_information = 64;
constexpr ULONG object_type_information = 2;
constexpr LONG status_info_length_mismatch = static_cast<LONG>(0xC0000004);

template <typename Function>
Function ntdll_function(const char* name)
{
    const auto f =
        reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
    if (!f)
        throw error(L"ntdll has no " + std::wstring(name, name + std::char_traits<char>::length(name)));
    return f;
}

std::vector<unsigned char> read_handle_entries()
{
    using query_fn = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query = ntdll_function<query_fn>("NtQuerySystemInformation");
    std::vector<unsigned char> bytes(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const LONG status =
            query(system_extended_handle_information, bytes.data(), static_cast<ULONG>(bytes.size()), &needed);
        if (status >= 0)
            return bytes;
        if (status != status_info_length_mismatch)
            throw error(L"the system's handle table cannot be read");
        // The table can grow between calls, so the buffer at least doubles and keeps 4096 bytes
        // beyond the reported need: 65536 bytes with 200000 needed becomes 204096.
        bytes.resize(std::max<size_t>(bytes.size() * 2, needed + 4096));
    }
}

} // namespace

std::set<ULONG_PTR> handles_of(DWORD pid)
{
    const auto bytes = read_handle_entries();
    // A view into bytes, which must outlive it.
    const auto& table = *reinterpret_cast<const handle_entries*>(bytes.data());
    std::set<ULONG_PTR> values;
    for (ULONG_PTR i = 0; i < table.count; ++i) {
        if (table.rows[i].process_id == pid)
            values.insert(table.rows[i].handle_value);
    }
    return values;
}

std::wstring handle_kind(HANDLE process, ULONG_PTR value)
{
    using query_fn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    static const auto query = ntdll_function<query_fn>("NtQueryObject");
    HANDLE raw = nullptr;
    // A handle value means something only in its own process, so the query needs a copy in this
    // one. Duplication fails if the handle has been closed since the snapshot, which yields "?".
    if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(value), ::GetCurrentProcess(), &raw, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return L"?";
    const unique_kernel_handle copy(raw);
    // Receives the type structure and the name text its buffer points to, so the name is copied
    // into a string before returning.
    alignas(8) unsigned char info[1024] = {};
    ULONG needed = 0;
    if (query(copy.get(), object_type_information, info, sizeof(info), &needed) < 0)
        return L"?";
    const auto& name = *reinterpret_cast<const counted_text*>(info);
    return std::wstring(name.buffer, name.length / sizeof(wchar_t));
}

std::wstring describe_new_handles(HANDLE process, const std::set<ULONG_PTR>& before, const std::set<ULONG_PTR>& after)
{
    std::map<std::wstring, int> kinds;
    for (const auto value : after) {
        if (!before.count(value))
            ++kinds[handle_kind(process, value)];
    }
    // Kinds come out in the map's sorted order, for example "Event x2,File x1".
    std::wstring text;
    for (const auto& [kind, count] : kinds)
        text += (text.empty() ? L"" : L",") + kind + L" x" + std::to_wstring(count);
    return text.empty() ? L"none" : text;
}

} // namespace orva::bench

/*
 * Breaks another process's memory down into image, mapped and private parts and adds its thread
 * count and module names, so that two processes can be set side by side. read_memory_parts takes
 * three separate looks, at regions, threads and modules, while the process may go on running, so
 * they need not describe the same instant. The region walk fills in committed sizes and, page by
 * page, resident sizes; modules_only_in then works on two finished results and needs no process.
 */
#include "bench/memory_parts.h"

#include "bench/process_probe.h"

#include "platform/basics/error.h"

#include <psapi.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace orva::bench {
namespace {

constexpr size_t page_bytes = 4096;

memory_part* part_of(memory_parts& parts, DWORD type)
{
    switch (type) {
    case MEM_IMAGE: return &parts.image;
    case MEM_MAPPED: return &parts.mapped;
    case MEM_PRIVATE: return &parts.private_;
    default: return nullptr;
    }
}

// The pages of [base, base + bytes) in the working set; nothing when the system cannot tell
// (Wine answers QueryWorkingSetEx for the calling process only).
std::optional<size_t> resident_pages(HANDLE process, const char* base, size_t bytes)
{
    constexpr size_t batch = 4096;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages;
    size_t resident = 0;
    // Asking in batches keeps the buffer bounded: one covers 4096 pages, 16 MB, so a 40 MB region
    // takes three calls, for 4096, 4096 and 2048 pages. Region sizes are whole pages, so the
    // division drops nothing.
    for (size_t done = 0; done < bytes; done += batch * page_bytes) {
        const size_t count = std::min(batch, (bytes - done) / page_bytes);
        pages.assign(count, {});
        for (size_t i = 0; i < count; ++i)
            pages[i].VirtualAddress = const_cast<char*>(base + done + i * page_bytes);
        if (!::QueryWorkingSetEx(process, pages.data(), static_cast<DWORD>(count * sizeof(pages[0]))))
            return std::nullopt;
        for (const auto& page : pages)
            resident += page.VirtualAttributes.Valid;
    }
    return resident;
}

void add_regions(HANDLE process, memory_parts& parts)
{
    parts.resident_known = true;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; ::VirtualQueryEx(process, at, &region, sizeof(region)) == sizeof(region);) {
        const auto base = static_cast<const char*>(region.BaseAddress);
        if (region.State == MEM_COMMIT) {
            if (auto* part = part_of(parts, region.Type)) {
                part->committed_kb += region.RegionSize / 1024;
                const auto resident =
                    parts.resident_known ? resident_pages(process, base, region.RegionSize) : std::nullopt;
                parts.resident_known = resident.has_value();
                part->resident_kb += resident.value_or(0) * page_bytes / 1024;
            }
        }
        const char* next = base + region.RegionSize;
        if (next <= at)
            break; // the top of the address space
        at = next;
    }
    // Regions counted before the failure have already added to the sums, and a partial total would
    // pass for a real one.
    if (!parts.resident_known)
        parts.image.resident_kb = parts.mapped.resident_kb = parts.private_.resident_kb = 0;
}

std::set<std::wstring> module_names(HANDLE process)
{
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const auto bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!::EnumProcessModulesEx(process, modules.data(), bytes, &needed, LIST_MODULES_ALL))
            throw_last_error();
        // needed is in bytes: with 8-byte handles, 300 modules need 2400 but the first buffer
        // holds 2048, so it grows and asks again. Modules may load between the calls, hence a
        // loop.
        if (needed <= bytes)
            break;
        modules.resize(needed / sizeof(HMODULE));
    }
    modules.resize(needed / sizeof(HMODULE));
    std::set<std::wstring> names;
    for (const HMODULE module : modules) {
        wchar_t name[MAX_PATH];
        const DWORD length = ::GetModuleBaseNameW(process, module, name, MAX_PATH);
        if (length == 0)
            continue; // unloaded since the list was taken
        ::CharLowerBuffW(name, length);
        // Lower case matters to modules_only_in, which compares names exactly.
        names.emplace(name, length);
    }
    return names;
}

} // namespace

memory_parts read_memory_parts(HANDLE process)
{
    memory_parts parts;
    add_regions(process, parts);
    parts.threads = static_cast<DWORD>(thread_ids(::GetProcessId(process)).size());
    parts.modules = module_names(process);
    return parts;
}

// One-sided: what only `b` has is not listed; swap the arguments for that.
std::wstring modules_only_in(const memory_parts& a, const memory_parts& b)
{
    std::wstring list;
    for (const auto& name : a.modules) {
        if (!b.modules.count(name))
            list += (list.empty() ? L"" : L" ") + name;
    }
    return list.empty() ? L"none" : list;
}

} // namespace orva::bench

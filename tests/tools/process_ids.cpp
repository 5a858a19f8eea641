/*
 * Finds the ids of the running processes with a given exe name by walking one snapshot of the
 * system; no match gives an empty set, and a failed snapshot is raised as an error.
 */
#include "tests/tools/process_ids.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <tlhelp32.h>

#include <filesystem>

namespace orva::test {

namespace {

bool same_name(std::wstring_view listed, std::wstring_view wanted)
{
    // Wine lists plain names; Windows may list a path for some processes.
    const auto name = std::filesystem::path(listed).filename().wstring();
    // The comparison ignores case whatever the locale, so FSX.EXE matches fsx.exe; lengths are
    // passed because a view need not end in a null.
    return ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wanted.data(),
                                  static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

std::set<DWORD> processes_named(std::wstring_view exe_name)
{
    unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        throw_last_error();
    std::set<DWORD> ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        if (same_name(entry.szExeFile, exe_name))
            ids.insert(entry.th32ProcessID);
    return ids;
}

} // namespace orva::test

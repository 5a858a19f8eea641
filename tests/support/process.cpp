#include "tests/support/process.h"

#include "platform/basics/error.h"

#include <tlhelp32.h>

#include <map>
#include <optional>

namespace orva::test {

child_process::child_process(const std::filesystem::path& exe, const std::wstring& arguments,
                             const std::filesystem::path& working_folder, HANDLE output, DWORD creation_flags)
{
    std::wstring command_line = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty())
        command_line += L" " + arguments;
    const auto folder = working_folder.empty() ? exe.parent_path() : working_folder;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, output != nullptr, creation_flags,
                          nullptr, folder.c_str(), &startup, &info))
        throw_last_error();
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
}

child_process::~child_process()
{
    end();
}

bool child_process::running() const
{
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> child_process::wait(std::chrono::milliseconds timeout) const
{
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

void child_process::end()
{
    if (running()) {
        ::TerminateProcess(process_.get(), 255);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

std::optional<ULONGLONG> creation_time(DWORD process_id)
{
    const unique_kernel_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!process || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::optional<std::vector<DWORD>> running_child_ids(const std::vector<DWORD>& parents, std::wstring_view exe_name)
{
    // A process id is reused once its process has gone, so a process older than its parent
    // that names the parent's id as its own parent is another's child, not this one's.
    std::map<DWORD, std::optional<ULONGLONG>> parent_created;
    for (const auto parent : parents)
        parent_created[parent] = creation_time(parent);
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;
    std::vector<DWORD> children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        const auto parent = parent_created.find(entry.th32ParentProcessID);
        if (parent == parent_created.end() || entry.th32ProcessID == entry.th32ParentProcessID ||
            ::CompareStringOrdinal(entry.szExeFile, -1, exe_name.data(), static_cast<int>(exe_name.size()), TRUE) !=
                CSTR_EQUAL)
            continue;
        const auto child_created = creation_time(entry.th32ProcessID);
        if (!parent->second || !child_created || *child_created >= *parent->second)
            children.push_back(entry.th32ProcessID);
    }
    return children;
}

std::vector<std::wstring> running_children(const std::vector<DWORD>& parents, std::wstring_view exe_name)
{
    const auto ids = running_child_ids(parents, exe_name);
    if (!ids)
        return {L"(the process list cannot be read)"}; // unknown: the caller waits and asks again
    std::vector<std::wstring> children;
    for (const auto id : *ids)
        children.push_back(std::wstring(exe_name) + L" (process " + std::to_wstring(id) + L")");
    return children;
}

} // namespace orva::test

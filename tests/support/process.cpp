#include "tests/support/process.h"

#include "platform/error.h"

#include <tlhelp32.h>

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
    if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, output != nullptr, creation_flags, nullptr,
                          folder.c_str(), &startup, &info))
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

bool has_running_children(DWORD parent)
{
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return true;  // unknown: the caller waits and asks again
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
            return true;
    }
    return false;
}

} // namespace orva::test

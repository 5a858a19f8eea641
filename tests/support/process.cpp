/*
 * Starts child processes for tests, keeps a record of the starts, and finds running children by
 * parent and program name. child_process builds a command line and hands it to start_process,
 * which counts the outcome in a record shared by the whole program and throws if the start failed.
 * The child's handle then serves for waiting and for ending it, at the latest in the destructor.
 * The searches work from a process snapshot instead and compare creation times, because ids alone
 * can mislead.
 */
#include "tests/support/process.h"

#include "platform/basics/error.h"
#include "platform/basics/resources.h"
#include "platform/basics/srw_mutex.h"
#include "platform/basics/text.h"

#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <optional>

namespace orva::test {
namespace {

// Gives an empty string when the system has no text for the code. Trailing line breaks go because
// the message is put in the middle of a one-line failure entry.
std::wstring message_of(DWORD code)
{
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? text : L"";
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return message;
}

std::wstring program_name()
{
    return std::filesystem::path(module_path()).stem().wstring();
}

// This program's starts, kept in a file of its own (rewritten whole after each start, so that a
// program that is ended half-way leaves its count so far): "starts N", "failed N", then one line
// per failed start.
class start_record {
public:
    // The lock is held through the write, so two threads starting processes cannot interleave
    // their rewrites of the file.
    void count(const std::optional<std::wstring>& failure) noexcept
    try {
        const std::lock_guard guard(lock_);
        ++starts_;
        if (failure)
            failures_.push_back(*failure);
        write();
    } catch (...) {
        // Counting never fails a test.
    }

private:
    void write() const
    {
        // A failure here is left to show itself below: without the folder the file cannot be
        // created, and the write is skipped.
        std::error_code ignored;
        std::filesystem::create_directories(process_starts_folder(), ignored);
        std::wstring text =
            L"starts " + std::to_wstring(starts_) + L"\nfailed " + std::to_wstring(failures_.size()) + L"\n";
        for (const auto& failure : failures_)
            text += failure + L"\n";
        const std::string bytes = narrow(text, CP_UTF8);
        const unique_file_handle file(::CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file)
            ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    // Process ids are reused within a run: the time of the first start tells two programs apart.
    const std::filesystem::path file_ =
        process_starts_folder() / (program_name() + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(::GetTickCount64()) + L".txt");
    srw_mutex lock_;
    unsigned long starts_ = 0;
    std::vector<std::wstring> failures_;
};

// Built on first use, so the file's name is fixed at the first counted start, and a program that
// starts nothing leaves no file.
start_record& this_programs_starts()
{
    static start_record record;
    return record;
}

} // namespace

std::filesystem::path process_starts_folder()
{
    // Two levels up from the program: for C:\build\tests\a.exe this is C:\build\process-starts.
    return std::filesystem::path(module_path()).parent_path().parent_path() / L"process-starts";
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
// On success the caller owns both handles in the result and has to close them.
PROCESS_INFORMATION start_process(const wchar_t* application, std::wstring command_line, const wchar_t* folder,
                                  STARTUPINFOW& startup, bool inherit_handles, DWORD creation_flags)
{
    PROCESS_INFORMATION info{};
    const ULONGLONG began = ::GetTickCount64();
    if (::CreateProcessW(application, command_line.data(), nullptr, nullptr, inherit_handles, creation_flags, nullptr,
                         folder, &startup, &info)) {
        this_programs_starts().count(std::nullopt);
        return info;
    }
    // Read before anything else, since building the message and writing the record make system
    // calls that can replace the last error.
    const DWORD code = ::GetLastError();
    // Wine's own lines about the start, when it printed any, are in this test's output.
    const std::wstring failure = L"starting " + command_line + L" from " + program_name() + L" failed after " +
                                 std::to_wstring(::GetTickCount64() - began) + L" ms with " + std::to_wstring(code) +
                                 L" (" + message_of(code) + L")";
    this_programs_starts().count(failure);
    throw error(failure, HRESULT_FROM_WIN32(code));
}

// The program's path is quoted so that spaces in it do not split the first argument; the arguments
// are appended as given, so the caller quotes those. Without a working folder the child runs in
// the program's own folder.
child_process::child_process(const std::filesystem::path& exe, const std::wstring& arguments,
                             const std::filesystem::path& working_folder, HANDLE output, DWORD creation_flags)
{
    std::wstring command_line = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty())
        command_line += L" " + arguments;
    const auto folder = working_folder.empty() ? exe.parent_path() : working_folder;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // The child can use this handle only if it is inheritable. Inheritance is switched on just for
    // this case, and it then covers every inheritable handle of this process, not only the output.
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    const auto info =
        start_process(exe.c_str(), command_line, folder.c_str(), startup, output != nullptr, creation_flags);
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
}

child_process::~child_process()
{
    end();
}

// Asks the handle rather than the exit code, because a process may exit with 259, the value that
// also means still active.
bool child_process::running() const
{
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// Nothing means the process had not ended in time or the wait failed. A timeout of 4294967295 ms
// becomes INFINITE after the cast.
std::optional<DWORD> child_process::wait(std::chrono::milliseconds timeout) const
{
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

// Does nothing when the process has already ended, so it can be called again. Termination is
// asynchronous, hence the wait of up to five seconds for the process to be gone.
void child_process::end()
{
    if (running()) {
        ::TerminateProcess(process_.get(), 255);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

// Gives nothing when the process does not exist or cannot be opened. The value counts 100 ns
// units, as system time does, and can be compared with it directly.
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
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        const auto parent = parent_created.find(entry.th32ParentProcessID);
        // An entry naming itself as its parent is skipped. The name's length is passed along
        // because a string_view need not end in a null; the comparison ignores case.
        if (parent == parent_created.end() || entry.th32ProcessID == entry.th32ParentProcessID ||
            ::CompareStringOrdinal(entry.szExeFile, -1, exe_name.data(), static_cast<int>(exe_name.size()), TRUE) !=
                CSTR_EQUAL)
            continue;
        const auto child_created = creation_time(entry.th32ProcessID);
        // With a parent created at 500, a process created at 400 is left out and one created at
        // 500 or 600 is kept. If either time is unknown the process is kept, so a possible child
        // is reported rather than missed.
        if (!parent->second || !child_created || *child_created >= *parent->second)
            children.push_back(entry.th32ProcessID);
    }
    return children;
}

// An empty list therefore means that the snapshot was read and held no matching child.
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

#pragma once
// A child process owned by a test: ended (by its handle) when the owner goes, so no test
// leaves a process behind.
#include "platform/basics/unique_handle.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::test {

// Every process a test starts is started here (child_process, run_unix_shell): each start is
// counted in build/<arch>/process-starts/ for the run's figures, and a start that fails is
// recorded there with what is known of it, also when its test passes. Returns the process's and
// its first thread's handles; throws orva::error when the start fails.
PROCESS_INFORMATION start_process(const wchar_t* application, std::wstring command_line, const wchar_t* folder,
                                  STARTUPINFOW& startup, bool inherit_handles, DWORD creation_flags);

// The folder of this build's counts of process starts: one file per test program that started any.
std::filesystem::path process_starts_folder();

class child_process {
public:
    // Starts `exe` with `arguments` (already quoted as needed) in `working_folder`
    // (the exe's folder when empty), its standard output and error to `output` when given, with
    // CreateProcess's `creation_flags`.
    child_process(const std::filesystem::path& exe, const std::wstring& arguments = {},
                  const std::filesystem::path& working_folder = {}, HANDLE output = nullptr, DWORD creation_flags = 0);
    child_process(child_process&&) noexcept = default;
    child_process& operator=(child_process&&) noexcept = default;
    ~child_process();

    DWORD id() const noexcept { return id_; }
    HANDLE handle() const noexcept { return process_.get(); }
    bool running() const;
    // The exit code, or nothing when it still runs after `timeout`.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout) const;
    void end();

private:
    unique_kernel_handle process_;
    DWORD id_ = 0;
};

// When the process that now has this id was created (system time, as GetSystemTimeAsFileTime); nothing
// when none has it. An id is reused once its process has gone and every handle to it is closed.
std::optional<ULONGLONG> creation_time(DWORD process_id);

// The processes named `exe_name` that any of `parents` started and that still run (Tool Help's
// parent ids, read by the test itself, not through the code under test), from one process list.
// By name, because Wine starts its own desktop process as a child of the first program that
// needs it.
std::vector<std::wstring> running_children(const std::vector<DWORD>& parents, std::wstring_view exe_name);
// The same processes by id; nothing when the process list cannot be read.
std::optional<std::vector<DWORD>> running_child_ids(const std::vector<DWORD>& parents, std::wstring_view exe_name);

// Polls `condition` every 20 ms until it holds or `timeout` passes; returns its last answer.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::Sleep(20);
    }
}

} // namespace orva::test

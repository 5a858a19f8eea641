#pragma once
// The Unix side of a Wine prefix, for tests that need what no Windows program can make there: a
// symbolic link the way Unix makes it, a mount, a writer that ignores Windows' sharing. Nothing
// works off Wine; each helper then says so.
#include "platform/text.h"
#include "platform/unique_handle.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace orva::test {

using unix_name_of = char*(CDECL*)(const wchar_t*);
inline unix_name_of wine_unix_name()
{
    return reinterpret_cast<unix_name_of>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// The Unix path of a Windows one; empty off Wine.
inline std::string unix_path(const std::filesystem::path& path)
{
    const auto unix_name = wine_unix_name();
    char* name = unix_name ? unix_name(path.c_str()) : nullptr;
    if (!name)
        return {};
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// `text` in single quotes for the shell.
inline std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` by /bin/sh and waits for its exit code, which it leaves in a file of
// `scratch_folder` (Wine starts a Unix program without a process to wait for). Nothing off Wine or
// when no answer comes within a minute.
inline std::optional<int> run_unix_shell(const std::string& command, const std::filesystem::path& scratch_folder)
{
    if (!wine_unix_name())
        return std::nullopt;
    static unsigned count = 0;
    const auto done = scratch_folder / (L"unix-" + decimal(::GetCurrentProcessId()) + L"-" + decimal(++count) + L".rc");
    const auto done_unix = unix_path(done);
    // No double quotes inside: the whole script is one argument of Wine's command line.
    const std::string script = command + "; echo $? > " + shell_quoted(done_unix + ".tmp") + " && mv " +
                               shell_quoted(done_unix + ".tmp") + " " + shell_quoted(done_unix);
    std::wstring line = L"sh -c \"" + widen(script) + L"\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    const unique_kernel_handle started(process.hProcess), thread(process.hThread);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code ec;
    while (!std::filesystem::exists(done, ec)) {
        if (std::chrono::steady_clock::now() > give_up)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int code = -1;
    std::ifstream(done) >> code;
    std::filesystem::remove(done, ec);
    return code;
}

} // namespace orva::test

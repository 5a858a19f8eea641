#pragma once
// The Unix side of a Wine prefix, for tests that need what no Windows program can make there: a
// symbolic link the way Unix makes it, a mount, a writer that ignores Windows' sharing. Nothing
// works off Wine; each helper then says so.
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/process.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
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
// when no answer comes within a minute; throws orva::error when the start fails.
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
    const std::wstring line = L"sh -c \"" + widen(script) + L"\"";
    STARTUPINFOW startup{sizeof startup};
    const auto process = start_process(L"Z:\\bin\\sh", line, nullptr, startup, false, 0);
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

// The name our tests' volumes are mounted under, by which the prefix reset finds any left behind.
inline constexpr const char* test_mount_source = "orva-test";

// A tmpfs volume mounted on `folder` for a test, unmounted when it goes, also when the test throws:
// mount options such as "ro,size=16k". Only root can mount: mounted() says whether it was.
class scoped_mount {
public:
    scoped_mount(const std::string& options, const std::filesystem::path& folder, std::filesystem::path scratch)
        : folder_(unix_path(folder)), scratch_(std::move(scratch))
    {
        mounted_ = run_unix_shell("mount -t tmpfs -o " + options + " " + test_mount_source + " " + shell_quoted(folder_),
                                  scratch_) == 0;
    }
    ~scoped_mount()
    {
        if (mounted_)
            run_unix_shell("umount -l " + shell_quoted(folder_), scratch_);
    }
    scoped_mount(const scoped_mount&) = delete;
    scoped_mount& operator=(const scoped_mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    std::filesystem::path scratch_;
    bool mounted_ = false;
};

// Unmounts every test volume (test_mount_source) mounted inside `folder`, as a test run that was
// ended half-way leaves them; returns how many. Throws std::runtime_error when a volume stays
// mounted or the Unix shell gave no answer, so that a look that never happened is not taken for
// a clean prefix. Nothing off Wine.
inline int remove_test_mounts_inside(const std::filesystem::path& folder)
{
    const auto inside = unix_path(folder);
    if (inside.empty())
        return 0;
    const std::wstring stem = L"orva-mounts-" + decimal(::GetCurrentProcessId());
    const auto script = folder / (stem + L".sh"), report = folder / (stem + L".txt");
    // A script file, since the command line holds no double quotes; /proc writes a space as \040.
    // Wine's Unix names go through the prefix's dosdevices links; /proc names the real folders.
    // One report line per volume, "unmounted <path>" or "failed <path>".
    std::ofstream(script, std::ios::binary)
        << "inside=$(cd \"$1\" && pwd -P) || exit 1\n"
           "while read -r source mount rest; do\n"
           "  [ \"$source\" = "
        << test_mount_source
        << " ] || continue\n"
           "  mount=$(printf '%b' \"$mount\")\n"
           "  case $mount in \"$inside\"/*)\n"
           "    if umount -l \"$mount\"; then echo \"unmounted $mount\"; else echo \"failed $mount\"; fi ;;\n"
           "  esac\n"
           "done </proc/self/mounts >\"$2\"\n";
    const auto answer = run_unix_shell("sh " + shell_quoted(unix_path(script)) + " " + shell_quoted(inside) + " " +
                                           shell_quoted(unix_path(report)),
                                       folder);
    int removed = 0;
    std::string failed;
    {
        std::ifstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("unmounted ", 0) == 0)
                ++removed;
            else
                failed += " " + line.substr(line.find(' ') + 1);
        }
    }
    std::error_code ec;
    std::filesystem::remove(script, ec);
    std::filesystem::remove(report, ec);
    if (!answer)
        throw std::runtime_error("the Unix shell gave no answer: test volumes not looked for");
    if (*answer != 0)
        throw std::runtime_error("looking for test volumes failed with exit code " + std::to_string(*answer));
    if (!failed.empty())
        throw std::runtime_error("could not unmount the test volume(s)" + failed);
    return removed;
}
} // namespace orva::test

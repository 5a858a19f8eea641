#pragma once
// A process as a user or a script starts it, its output (UTF-8, since it is no console) going to a
// file of the test's own: the setup tool, or a helper that looks at a console.
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace orva::test {

class process_with_output {
public:
    // `creation_flags` as CreateProcess takes them: CREATE_NEW_CONSOLE gives it a console of its
    // own, to which a test can send Ctrl+C. Each run writes a file of its own: a process Wine
    // starts for a new console may hold the last run's a moment longer.
    process_with_output(const temp_folder& world, const std::filesystem::path& exe, const std::wstring& arguments,
                        DWORD creation_flags = 0)
        : output_path_(world / (L"output-" + std::to_wstring(++runs_) + L".txt")), output_(open_output(output_path_)),
          process_(exe, arguments, world.path(), output_.get(), creation_flags)
    {
    }
    child_process& process() noexcept { return process_; }
    std::string output() const { return read_file(output_path_); }

private:
    static unique_file_handle open_output(const std::filesystem::path& path)
    {
        SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
        unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            throw_last_error();
        return file;
    }
    static inline std::atomic<unsigned> runs_{0};
    std::filesystem::path output_path_;
    unique_file_handle output_;
    child_process process_;
};

// The setup tool, started in `world` with `arguments`.
class tool_process : public process_with_output {
public:
    tool_process(const temp_folder& world, const std::wstring& arguments, DWORD creation_flags = 0)
        : process_with_output(world, bin_folder() / L"ORVALauncherSetup.exe", arguments, creation_flags)
    {
    }
};

// The lines of a text, without their CR LF or LF.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace orva::test

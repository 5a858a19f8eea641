/*
 * Makes a folder of its own for each test and removes it afterwards, and copies files from the
 * test exe's folder into it under names the test picks.
 */
#include "tests/support/temp_folder.h"

#include "platform/basics/resources.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace orva::test {

namespace fs = std::filesystem;

temp_folder::temp_folder(std::wstring_view hint)
{
    static std::atomic<unsigned> counter{0};
    // The process id keeps test programs running at once apart, and the counter keeps apart
    // folders made within one tick: orva-1234-5000-0, then orva-1234-5000-1.
    const auto name = std::wstring(hint) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_);
}

temp_folder::~temp_folder()
{
    std::error_code ignored;
    // A process that has just been ended may still hold its exe for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Errors go into a code because an exception leaving a destructor would end the program;
        // after 50 tries, about 5 seconds, the folder is left where it is.
        fs::remove_all(path_, ignored);
        if (!fs::exists(path_, ignored))
            return;
        ::Sleep(100);
    }
}

fs::path bin_folder()
{
    return fs::path(module_path()).parent_path();
}

fs::path copy_from_bin(std::wstring_view name, const fs::path& folder, std::wstring_view new_name)
{
    const auto target = folder / new_name;
    fs::copy_file(bin_folder() / name, target, fs::copy_options::overwrite_existing);
    return target;
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace orva::test

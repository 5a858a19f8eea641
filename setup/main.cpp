// ORVALauncherSetup: registers the launcher with the simulators installed for the current user.
#include "platform/error.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "setup/com_apartment.h"
#include "setup/setup_commands.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace {

// The console shows UTF-16 as it is; a redirected output gets UTF-8.
void write_line(const std::wstring& line)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    if (::WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr))
        return;
    const auto bytes = orva::narrow(text);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring tool_folder()
{
    const auto path = orva::module_path();
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        const orva::setup::com_apartment com;
        orva::throw_if_failed(com.hr);
        const std::vector<std::wstring> arguments(argv + 1, argv + argc);
        return static_cast<int>(
            orva::setup::run_setup(arguments, orva::setup::system_user_folders(), tool_folder(), &write_line));
    } catch (...) {
        write_line(orva::describe_exception(std::current_exception()));
        return static_cast<int>(orva::setup::outcome::failed);
    }
}

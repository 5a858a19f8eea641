// ORVALauncherSetup: registers the launcher with the simulators installed for the current user.
#include "platform/basics/error.h"
#include "platform/basics/resources.h"
#include "platform/basics/text.h"
#include "setup/commands/com_apartment.h"
#include "setup/commands/console_pause.h"
#include "setup/commands/console_stop.h"
#include "setup/commands/dll_search.h"
#include "setup/commands/setup_commands.h"
#include "setup/status/status_checks.h"
#include "setup/commands/trace_command.h"
#include "setup/commands/usage.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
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

orva::setup::outcome run(const std::vector<std::wstring>& arguments)
{
    using namespace orva::setup;
    if (!arguments.empty() && asks_for_help(arguments.front())) {
        say_usage(&write_line);
        return outcome::done;
    }
    if (!arguments.empty() && !names_a_command(arguments.front())) {
        say_usage(&write_line);
        return unknown_command;
    }
    if (!arguments.empty() && arguments.front() == L"trace") {
        const console_stop stop;
        return run_trace({arguments.begin() + 1, arguments.end()}, stop.event(), &write_line);
    }
    const auto result = run_setup(arguments, system_user_folders(), tool_folder(), &write_line);
    // status takes no options; anything else was refused above with the usage line.
    if (arguments.size() == 1 && arguments.front() == L"status")
        return std::max(result, check_machine(tool_folder(), &write_line));
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Before anything loads a DLL by name (COM, the shell, the control check).
    orva::setup::limit_dll_search_to_system();
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    // Double-clicked: show the status, and keep the window until it has been read.
    const bool double_clicked = arguments.empty() && orva::setup::alone_in_own_console_window();
    if (double_clicked)
        arguments = {L"status"};
    int code = static_cast<int>(orva::setup::outcome::failed);
    const orva::setup::com_apartment com;
    try {
        orva::throw_if_failed(com.hr);
        code = static_cast<int>(run(arguments));
    } catch (...) {
        write_line(orva::describe_exception(std::current_exception()));
    }
    // Inside the apartment: the window stays with everything as status left it.
    if (double_clicked)
        orva::setup::wait_for_enter(&write_line);
    return code;
}

/*
 * Reads the launcher's file beside the tool, says its version and architecture in one line, and
 * compares that architecture with the connection control's. Only a proven mismatch gives
 * outcome::failed; a launcher that is absent or unreadable is reported and still counts as done.
 */
#include "setup/status/launcher_check.h"

#include "platform/basics/error.h"

#include <windows.h>

namespace orva::setup {

outcome check_launcher(const std::wstring& tool_folder, const control_facts& control, const report& say)
{
    const auto path = tool_folder + L"ORVALauncher.exe";
    DWORD reason = ERROR_SUCCESS;
    const auto image = read_image_file(path, &reason);
    if (!image) {
        say(L"launcher: " + path + L": " +
            (reason == ERROR_FILE_NOT_FOUND ? L"not beside this tool" : win32_text(reason)));
        return outcome::done;
    }
    const bool known = image->machine == image_machine::x86 || image->machine == image_machine::x64;
    auto line = L"launcher: " + path + L": version " + (image->version.empty() ? L"unknown" : image->version) + L", " +
                (known ? (image->machine == image_machine::x86 ? L"x86 build" : L"x64 build") : describe(image->machine));
    // A process loads in-process servers of its own architecture only.
    const bool mismatch = known && control.machine && *control.machine != image->machine;
    if (mismatch)
        line += L": a " + bitness(image->machine) + L" launcher cannot host the " + bitness(*control.machine) +
                L" connection control; install the " + (image->machine == image_machine::x64 ? L"x86" : L"x64") +
                L" ORVALauncher.exe instead";
    else if (image->machine == image_machine::x64 && !control.machine)
        line += L": it cannot host the maker's 32-bit connection control, only a 64-bit build of it";
    say(line);
    return mismatch ? outcome::failed : outcome::done;
}

} // namespace orva::setup

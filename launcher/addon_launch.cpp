#include "launcher/addon_launch.h"

#include "platform/error.h"
#include "platform/unique_handle.h"

#include <windows.h>

namespace orva {

std::wstring_view folder_part(std::wstring_view path)
{
    const auto cut = path.find_last_of(L"\\:");
    return cut == std::wstring_view::npos ? std::wstring_view{} : path.substr(0, cut + 1);
}

std::wstring addon_path(std::wstring_view exe_path)
{
    return std::wstring(folder_part(exe_path)) + addon_file_name;
}

program_start start_program(const std::wstring& program) noexcept
try {
    std::wstring command_line = L"\"" + program + L"\"";
    const auto folder = folder_part(program);
    // "C:" alone is a drive's current folder, not a folder: keep the launcher's then.
    const std::wstring working_folder = folder.size() > 0 && folder.back() == L'\\' ? std::wstring(folder) : L"";

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &info))
        return {0, hresult_text(HRESULT_FROM_WIN32(::GetLastError()))};
    unique_kernel_handle process(info.hProcess), thread(info.hThread);
    return {info.dwProcessId, {}};
} catch (...) {
    return {};  // no room even for the failure's text
}

} // namespace orva

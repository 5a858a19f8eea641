#include "launcher/addon_launch.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <algorithm>
#include <iterator>

namespace orva {
namespace {

// "C:" alone is a drive's current folder, not a folder: keep the launcher's then.
std::wstring working_folder_of(const std::wstring& program)
{
    const auto folder = folder_part(program);
    return folder.size() > 0 && folder.back() == L'\\' ? std::wstring(folder) : L"";
}

program_start failed_with(DWORD code)
{
    program_start result;
    result.failure = win32_text(code);
    return result;
}

program_start create_process(const std::wstring& program, const std::wstring& folder, const process_start_api& api)
{
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION info{};
    if (!api.create_process(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        const DWORD failure = ::GetLastError();
        program_start result = failed_with(failure);
        result.needs_elevation = failure == elevation_required;
        return result;
    }
    const unique_kernel_handle thread(info.hThread);
    program_start result;
    result.started = true;
    result.process_id = info.dwProcessId;
    result.process.reset(info.hProcess);
    return result;
}

// The shell's entry, resolved the first time it is needed and kept: shell32 and what it loads in
// turn would otherwise sit in every waiting launcher's working set for a call most sessions never
// make. Its DLL comes from the system folder, never from the launcher's own.
struct shell_entry {
    decltype(&::ShellExecuteExW) call = nullptr;
    DWORD failure = ERROR_SUCCESS; // the loader's reason when `call` is null
};

shell_entry resolve_shell_entry() noexcept
{
    constexpr wchar_t name[] = L"\\shell32.dll";
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + std::size(name) > MAX_PATH)
        return {nullptr, length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE};
    std::copy(std::begin(name), std::end(name), path + length);
    const HMODULE shell = ::LoadLibraryW(path);
    if (!shell)
        return {nullptr, ::GetLastError()};
    const auto call = reinterpret_cast<decltype(&::ShellExecuteExW)>(
        reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteExW")));
    return {call, call ? ERROR_SUCCESS : ::GetLastError()};
}

const shell_entry& shell_on_demand() noexcept
{
    static const shell_entry entry = resolve_shell_entry();
    return entry;
}

void prepare_shell_on_demand()
{
    shell_on_demand();
}

BOOL WINAPI shell_execute_on_demand(SHELLEXECUTEINFOW* info)
{
    const shell_entry& shell = shell_on_demand();
    if (!shell.call) {
        ::SetLastError(shell.failure);
        return FALSE;
    }
    return shell.call(info);
}

// As Explorer starts it: verb "open", the same folder, shown. The shell then shows the consent
// prompt; a user who declines it gives ERROR_CANCELLED.
program_start shell_execute(const std::wstring& program, const std::wstring& folder, const process_start_api& api)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOW;
    if (!api.shell_execute(&info)) {
        program_start result = failed_with(::GetLastError());
        result.through_shell = true;
        return result;
    }
    unique_kernel_handle process(info.hProcess);
    program_start result;
    result.started = true;
    result.through_shell = true;
    result.process_id = process ? ::GetProcessId(process.get()) : 0;
    return result;
}

} // namespace

std::wstring_view folder_part(std::wstring_view path)
{
    const auto cut = path.find_last_of(L"\\:");
    return cut == std::wstring_view::npos ? std::wstring_view{} : path.substr(0, cut + 1);
}

std::wstring addon_path(std::wstring_view exe_path)
{
    return std::wstring(folder_part(exe_path)) + addon_file_name;
}

const process_start_api& system_process_start() noexcept
{
    static const process_start_api api{&::CreateProcessW, &shell_execute_on_demand, &::WaitForInputIdle,
                                       &prepare_shell_on_demand};
    return api;
}

void prepare_shell_start(const process_start_api& api) noexcept
{
    if (api.prepare_shell)
        api.prepare_shell();
}

program_start start_program(const std::wstring& program, const process_start_api& api) noexcept
try {
    return create_process(program, working_folder_of(program), api);
} catch (...) {
    return {}; // no room even for the failure's text
}

program_start start_program_through_shell(const std::wstring& program, const process_start_api& api) noexcept
try {
    return shell_execute(program, working_folder_of(program), api);
} catch (...) {
    program_start result;
    result.through_shell = true;
    return result;
}

void wait_until_ready(HANDLE process, DWORD max_ms, const process_start_api& api) noexcept
{
    if (process && api.wait_for_input_idle)
        api.wait_for_input_idle(process, max_ms);
}

} // namespace orva

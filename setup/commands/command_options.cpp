/*
 * Turns a command's arguments into options, giving nullopt for one the command does not accept or
 * a --launcher without a value.
 */
#include "setup/commands/command_options.h"

#include "platform/basics/error.h"

#include <windows.h>

#include <filesystem>

namespace orva::setup {
namespace {

std::wstring full_path(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        throw_last_error();
    std::wstring result(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, result.data(), nullptr);
    // The first call counts the terminator, this one does not: for C:\a\b.exe, 11 then 10. A
    // result of 11 or more would mean the path outgrew the buffer, as when the current directory
    // changes in between.
    if (written == 0 || written >= needed)
        throw_last_error();
    result.resize(written);
    return result;
}

} // namespace

std::optional<options> parse_options(const accepted_options& accepted, const std::vector<std::wstring>& arguments,
                                     const std::wstring& tool_folder)
{
    options o;
    o.launcher = (std::filesystem::path(tool_folder) / L"ORVALauncher.exe").wstring();
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == L"--dry-run" && accepted.dry_run)
            o.dry_run = true;
        else if (arguments[i] == L"--launcher" && accepted.launcher && i + 1 < arguments.size())
            o.launcher = arguments[++i];
        else
            return std::nullopt;
    }
    // A relative --launcher is resolved against the current directory; the file need not exist.
    o.launcher = full_path(o.launcher);
    return o;
}

} // namespace orva::setup

// The stand-in add-on: appends one line saying how it was started to %ORVA_RECORD%, or to
// ORVA.record.txt beside itself, and ends (with `--stay-s N`, N seconds later: an ORVA that
// already runs, whose record tells the test it was started once). It never looks at its own name, so the same exe
// also serves as a decoy under other names.
#include "platform/basics/resources.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/qpc_clock.h"

#include <windows.h>

#include <filesystem>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

std::wstring current_folder()
{
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(n, L'\0');
    buffer.resize(::GetCurrentDirectoryW(n, buffer.data()));
    return buffer;
}

std::wstring environment_variable(const wchar_t* name)
{
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring buffer(n, L'\0');
    buffer.resize(::GetEnvironmentVariableW(name, buffer.data(), n));
    return buffer;
}

int show_command()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
}

std::wstring record_line(const std::wstring& exe, long long t_us, long long ready_us)
{
    return L"exe=" + exe + L"\tcmdline=" + ::GetCommandLineW() + L"\tcwd=" + current_folder() + L"\tshow=" +
           std::to_wstring(show_command()) + L"\tt_us=" + std::to_wstring(t_us) + L"\tpid=" +
           std::to_wstring(::GetCurrentProcessId()) +
           (ready_us != 0 ? L"\tready_us=" + std::to_wstring(ready_us) : std::wstring()) + L"\n";
}

// As a windowed program does once it is up: its first look for a message, with none waiting, makes
// it ready for input (WaitForInputIdle). With %ORVA_NEVER_READY% set it never looks. When it
// looked, or 0. The window library is loaded here, after the start's stamp, so that the stamp
// still comes as early in the start as it did without it.
long long get_ready() noexcept
{
    if (!environment_variable(L"ORVA_NEVER_READY").empty())
        return 0;
    using peek_message = decltype(&::PeekMessageW);
    const HMODULE windows = ::LoadLibraryW(L"user32.dll");
    const auto peek =
        windows ? reinterpret_cast<peek_message>(reinterpret_cast<void*>(::GetProcAddress(windows, "PeekMessageW")))
                : nullptr;
    const auto ready_us = orva::stand_in::qpc_microseconds();
    MSG message;
    if (peek)
        peek(&message, nullptr, 0, 0, PM_NOREMOVE);
    return ready_us;
}

bool append(const std::wstring& file, const std::string& text)
{
    // Appends are whole: two add-ons started at once each leave one intact line.
    orva::unique_file_handle out(::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return out && ::WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// The seconds of `--stay-s N` in the command line's arguments, else of the variable ORVA_STAY_S
// (for an ORVA.exe that a launcher starts, without arguments), or 0.
DWORD stay_seconds(const wchar_t* arguments)
{
    const std::wstring_view option = L"--stay-s ";
    const std::wstring_view text = arguments ? arguments : L"";
    const auto at = text.find(option);
    if (at == std::wstring_view::npos)
        return static_cast<DWORD>(std::wcstoul(environment_variable(L"ORVA_STAY_S").c_str(), nullptr, 10));
    return static_cast<DWORD>(std::wcstoul(text.data() + at + option.size(), nullptr, 10));
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int)
{
    const auto t_us = orva::stand_in::qpc_microseconds();
    try {
        const auto exe = orva::module_path();
        auto record = environment_variable(L"ORVA_RECORD");
        if (record.empty())
            record = (std::filesystem::path(exe).parent_path() / L"ORVA.record.txt").wstring();
        const auto ready_us = get_ready();
        if (!append(record, orva::narrow(record_line(exe, t_us, ready_us))))
            return 1;
        ::Sleep(stay_seconds(arguments) * 1000); // the option's whole point: to be there meanwhile
        return 0;
    } catch (...) {
        return 1;
    }
}

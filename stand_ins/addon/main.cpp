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

std::wstring record_line(const std::wstring& exe, long long t_us, long long created, long long ready_us)
{
    return L"exe=" + exe + L"\tcmdline=" + ::GetCommandLineW() + L"\tcwd=" + current_folder() + L"\tshow=" +
           std::to_wstring(show_command()) + L"\tt_us=" + std::to_wstring(t_us) + L"\tcreated_us=" +
           std::to_wstring(created) + L"\tpid=" + std::to_wstring(::GetCurrentProcessId()) +
           (ready_us != 0 ? L"\tready_us=" + std::to_wstring(ready_us) : std::wstring()) + L"\n";
}

// When this process was created, on the record's clock: the moment its starter's wait for it can
// begin at the earliest, whatever the start of the add-on's own code cost.
long long created_us() noexcept
{
    FILETIME created{}, ended{}, kernel{}, user{}, now{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return orva::stand_in::qpc_microseconds() - (ticks(now) - ticks(created)) / 10;
}

// How the add-on becomes ready for input (WaitForInputIdle): at once, as a windowed program does
// once it is up; `after_ms` after its process was created (%ORVA_READY_AFTER_MS%), a start whose
// slowness its starter can see; or never (%ORVA_NEVER_READY%).
struct readiness {
    bool never = false;
    DWORD after_ms = 0;
};

readiness readiness_from_environment()
{
    return {!environment_variable(L"ORVA_NEVER_READY").empty(),
            static_cast<DWORD>(std::wcstoul(environment_variable(L"ORVA_READY_AFTER_MS").c_str(), nullptr, 10))};
}

template <typename Function>
Function window_call(HMODULE windows, const char* name) noexcept
{
    return windows ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(windows, name))) : nullptr;
}

// A window of its own gives the process a message queue, so a starter's wait for its input is a
// real wait: the system lets a wait on a program without one return at once.
void make_message_queue(HMODULE windows) noexcept
{
    if (const auto create = window_call<decltype(&::CreateWindowExW)>(windows, "CreateWindowExW"))
        create(0, L"STATIC", L"ORVA stand-in", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A sleep may end a tick early; the moment is a promise.
void sleep_until_us(long long at_us) noexcept
{
    for (long long left_us; (left_us = at_us - orva::stand_in::qpc_microseconds()) > 0;)
        ::Sleep(static_cast<DWORD>(left_us / 1000 + 1));
}

// Its first look for a message, with none waiting, makes it ready for input: a peek, and a wait on
// its queue as a message loop's GetMessage does (Wine counts only that wait). When it looked, or 0.
// The window library is loaded here, after the start's stamp, so that the stamp still comes as
// early in the start as it did without it.
long long get_ready(const readiness& how, long long created) noexcept
{
    const HMODULE windows = ::LoadLibraryW(L"user32.dll");
    if (how.never || how.after_ms != 0)
        make_message_queue(windows);
    if (how.never)
        return 0;
    if (how.after_ms != 0)
        sleep_until_us(created + static_cast<long long>(how.after_ms) * 1000);
    const auto peek = window_call<decltype(&::PeekMessageW)>(windows, "PeekMessageW");
    const auto ready_us = orva::stand_in::qpc_microseconds();
    MSG message;
    if (peek)
        peek(&message, nullptr, 0, 0, PM_NOREMOVE);
    if (const auto wait = window_call<decltype(&::MsgWaitForMultipleObjects)>(windows, "MsgWaitForMultipleObjects"))
        wait(0, nullptr, FALSE, 0, QS_ALLINPUT);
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
        const auto created = created_us();
        const auto ready_us = get_ready(readiness_from_environment(), created);
        if (!append(record, orva::narrow(record_line(exe, t_us, created, ready_us))))
            return 1;
        ::Sleep(stay_seconds(arguments) * 1000); // the option's whole point: to be there meanwhile
        return 0;
    } catch (...) {
        return 1;
    }
}

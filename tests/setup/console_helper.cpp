// A test's hands and eyes in a console it has no part in:
//   console_helper press <pid>   presses Ctrl+C in the console of process <pid>, as a user would
//                                at its window: only a process attached to a console can send
//                                that console's events (Wine 8 refuses to send Ctrl+Break)
//   console_helper describe      prints "processes <n> window <0|1>" for its own console
// Exit code 0 when done, 1 when there is no console to attach to, 2 for wrong usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// Attached, this process gets the event too: it lets it pass.
BOOL WINAPI let_pass(DWORD) noexcept
{
    return TRUE;
}

int press(DWORD pid)
{
    ::FreeConsole();
    if (!::AttachConsole(pid) || !::SetConsoleCtrlHandler(&let_pass, TRUE))
        return 1;
    // Group 0: every process of the console, as the keys do.
    return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 1;
}

// What the setup tool asks to tell whether it was double-clicked, asked the same way.
int describe()
{
    DWORD processes[16] = {};
    const DWORD count = ::GetConsoleProcessList(processes, 16);
    std::printf("processes %lu window %d\n", static_cast<unsigned long>(count), ::GetConsoleWindow() ? 1 : 0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"describe") == 0)
        return describe();
    if (argc == 3 && std::wcscmp(argv[1], L"press") == 0)
        return press(std::wcstoul(argv[2], nullptr, 10));
    return 2;
}

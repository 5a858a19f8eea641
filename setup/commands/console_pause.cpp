#include "setup/commands/console_pause.h"

#include <windows.h>

namespace orva::setup {

bool alone_in_own_console_window()
{
    DWORD processes[2] = {};
    // An installer's hidden console (CREATE_NO_WINDOW) has no window: never wait there.
    return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow();
}

void wait_for_enter(const report& say)
{
    say(L"Press Enter to close");
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    wchar_t line[64];
    DWORD read = 0;
    ::ReadConsoleW(input, line, 64, &read, nullptr);
}

} // namespace orva::setup

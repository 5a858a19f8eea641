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
    // Keys pressed while status ran are dropped before the prompt shows, never after: an Enter
    // pressed once the prompt can be read must close the window.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    say(L"Press Enter to close");
    wchar_t line[64];
    DWORD read = 0;
    ::ReadConsoleW(input, line, 64, &read, nullptr);
}

} // namespace orva::setup

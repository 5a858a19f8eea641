// Sleeps until ended, for at most the number of seconds given (default 120), so a
// forgotten copy never outlives its test for long.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int)
{
    long seconds = std::wcstol(args, nullptr, 10);
    if (seconds <= 0)
        seconds = 120;
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    return 0;
}

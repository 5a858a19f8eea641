// Holds Wine's desktop for a whole test run. The first process that needs the desktop starts
// Wine's desktop process, which keeps that process's standard error until the desktop is no
// longer used; were that a test, CTest would wait for the desktop's end before it could call
// the test finished. Started once per run with no output, this process is that first user.
// Usage: desktop_keeper >ready-file  (it writes "ready" to its standard output once the desktop
// is up). The output, not a path argument, tells: a path would have to survive quoting and the
// conversion of its letters, and a checkout may lie anywhere.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // A top-level window, never shown, makes this process a user of the desktop and returns
    // only once the desktop exists.
    const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"desktop keeper", WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, nullptr, nullptr);
    if (!window)
        return 1;
    constexpr char ready[] = "ready\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), ready, sizeof ready - 1, &written, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}

// A debug-output listener that has stopped reading, as a frozen console or a hung viewer: it owns
// the debug channel and never says "buffer ready". Ended by the test that started it; gone by
// itself after two minutes at the latest.
#include <windows.h>

int wmain()
{
    const HANDLE buffer = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    if (!buffer || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return 2; // another listener owns it
    // Data ready last: a writer looks for it once the buffer is there, and the test for both.
    const HANDLE buffer_ready = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    const HANDLE data_ready = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    if (!buffer_ready || !data_ready)
        return 3;
    ::Sleep(120000);
    return 0;
}

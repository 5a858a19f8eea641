// Starts a program again and again and waits for each start, counting the starts that fail:
// start_loop <count> <exe> [arguments]. Prints one line per failed start (its number, the error
// code and text, or the exit code of a child that ended other than with 0) and a last line with
// the totals, and the totals every 100 starts; exit code 1 when any start failed. The reproduction of a Wine start that dies.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring message_of(DWORD code)
{
    wchar_t text[256] = {};
    ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 256, nullptr);
    std::wstring result(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r'))
        result.pop_back();
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: start_loop <count> <exe> [arguments]\n");
        return 2;
    }
    const long count = std::wcstol(argv[1], nullptr, 10);
    std::wstring command_line = L"\"" + std::wstring(argv[2]) + L"\"";
    for (int i = 3; i < argc; ++i)
        command_line += L" " + std::wstring(argv[i]);
    long failed_starts = 0, failed_exits = 0;
    const ULONGLONG began = ::GetTickCount64();
    for (long i = 1; i <= count; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        std::wstring line = command_line;
        if (!::CreateProcessW(argv[2], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            const DWORD error = ::GetLastError();
            ++failed_starts;
            std::wprintf(L"start %ld: CreateProcessW failed with %lu (%ls)\n", i, error, message_of(error).c_str());
            std::fflush(stdout);
            continue;
        }
        ::WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(info.hProcess, &code);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        if (i % 100 == 0) {
            std::wprintf(L"start_loop: %ld starts, %ld failed to start, %ld ended other than with 0\n", i,
                         failed_starts, failed_exits);
            std::fflush(stdout);
        }
        if (code != 0) {
            ++failed_exits;
            std::wprintf(L"start %ld: the child ended with %lu (0x%08lX)\n", i, code, code);
            std::fflush(stdout);
        }
    }
    std::wprintf(L"start_loop: %ld starts, %ld failed to start, %ld ended other than with 0, %llu ms\n", count,
                 failed_starts, failed_exits, ::GetTickCount64() - began);
    return failed_starts || failed_exits ? 1 : 0;
}

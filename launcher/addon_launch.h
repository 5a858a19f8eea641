#pragma once
// Starting the add-on program that lives beside the launcher.
#include "platform/basics/unique_handle.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t addon_file_name[] = L"ORVA.exe";

// ERROR_ELEVATION_REQUIRED, which MinGW-w64's headers do not name.
inline constexpr DWORD elevation_required = 740;

// How long the launcher lets a program it started have the machine before its own teardown: until
// the program is ready for input, and no longer than this.
inline constexpr DWORD addon_ready_wait_ms = 1000;

// The folder part of `path`: up to and including the last '\' or ':'; empty when neither occurs.
std::wstring_view folder_part(std::wstring_view path);

// The folder part of `exe_path` plus ORVA.exe.
std::wstring addon_path(std::wstring_view exe_path);

// What became of a start.
struct program_start {
    bool started = false;
    unsigned long process_id = 0; // 0 when started but the shell gave no process
    std::wstring failure;         // the system's text when not started
    bool through_shell = false;   // the shell was asked
    bool needs_elevation = false; // not created: it asks for administrator rights
    unique_kernel_handle process; // created here: the program's process (SYNCHRONIZE and more)
};

// The two ways of starting a program, replaceable in tests.
struct process_start_api {
    decltype(&::CreateProcessW) create_process = nullptr;
    decltype(&::ShellExecuteExW) shell_execute = nullptr;
    decltype(&::WaitForInputIdle) wait_for_input_idle = nullptr;
    // Loads what shell_execute needs of the loader (the shell's DLL, from the system folder, with
    // what it loads in turn) and resolves its entry; null when there is nothing to load.
    void (*prepare_shell)() = nullptr;
};
const process_start_api& system_process_start() noexcept;

// Called on the GUI thread once a shell start may follow on another thread: that thread may then
// meet the loader's lock held for good (a control stuck in FreeLibrary), so it must need nothing
// more of the loader. A DLL that cannot be loaded fails that start, with the loader's reason.
void prepare_shell_start(const process_start_api& api = system_process_start()) noexcept;

// Starts `program` with no arguments, its window shown, its own folder as working directory,
// and does not wait. The full path is both the application name and the (quoted) command
// line, so no search path is ever tried. A program whose manifest asks for administrator
// rights cannot be created by a process without them (ERROR_ELEVATION_REQUIRED): the result
// then says `needs_elevation`, and the caller may start it through the shell.
program_start start_program(const std::wstring& program, const process_start_api& api = system_process_start()) noexcept;

// Starts `program` as a double-click would (verb "open", its folder, shown), so that Windows
// asks the user for administrator rights. Returns only once the consent prompt is answered.
program_start start_program_through_shell(const std::wstring& program,
                                          const process_start_api& api = system_process_start()) noexcept;

// Waits until the program started as `process` is ready for input (its first wait for a message),
// at most `max_ms`: a program without a message queue, or one that is slow, only costs the wait.
void wait_until_ready(HANDLE process, DWORD max_ms, const process_start_api& api = system_process_start()) noexcept;

} // namespace orva

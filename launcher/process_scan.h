#pragma once
// Is a simulator running? One Tool Help snapshot per question, nothing remembered between calls.
#include "launcher/path_identity.h"

#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// The 8-bit form of the entry; its size field must hold exactly this size.
using process_entry = tagPROCESSENTRY32;
#if defined(_M_IX86) || defined(__i386__)
static_assert(sizeof(process_entry) == 296, "the 32-bit Tool Help entry is 296 bytes");
#endif

// True for "fsx.exe" and "prepar3d.exe" in any ASCII letter case, comparing only the part
// after the last '\' or ':'. Other bytes are compared as they are.
bool is_simulator_name(std::string_view exe_name) noexcept;

// The three Tool Help functions plus the closer, replaceable in tests.
struct toolhelp_api {
    HANDLE(WINAPI* create_snapshot)(DWORD flags, DWORD process_id) = nullptr;
    BOOL(WINAPI* first)(HANDLE snapshot, process_entry* entry) = nullptr;
    BOOL(WINAPI* next)(HANDLE snapshot, process_entry* entry) = nullptr;
    BOOL(WINAPI* close)(HANDLE handle) = nullptr;
};

// kernel32's functions, looked up by name on first use and kept for the life of the process.
// Members stay null when the lookup fails.
const toolhelp_api& system_toolhelp() noexcept;

// A running simulator as the process list names it (8-bit, as Tool Help gives it).
struct simulator_process {
    std::string exe_name;
    DWORD id = 0;
};

// What one walk of the process list showed. A snapshot that cannot be taken or read shows
// nothing either way: a snapshot fails for a moment under memory pressure, while a simulator
// loads its scenery, and must not pass for a simulator that has gone.
struct simulator_scan {
    bool readable = false;
    std::optional<simulator_process> found; // the first simulator in the list, when readable
    DWORD error = ERROR_SUCCESS;            // why not readable (the system's code; 0 when it gave none)
};

// Walks the whole process list, even after a match, and always closes the snapshot.
simulator_scan scan_for_simulator(const toolhelp_api& api = system_toolhelp());

// The same walk, as a yes or no: a list that cannot be read shows no simulator.
bool simulator_running(const toolhelp_api& api = system_toolhelp()) noexcept;

// The full path of a running process's exe; nothing when it cannot be read (no access, gone).
using image_path_reader = std::optional<std::wstring> (*)(DWORD process_id);
std::optional<std::wstring> system_image_path(DWORD process_id);

// The Windows session a process runs in; nothing when it cannot be told.
using session_reader = std::optional<DWORD> (*)(DWORD process_id);
std::optional<DWORD> system_session_of(DWORD process_id);

// Processes of one exe in this process's Windows session, told apart by the file they run:
// Tool Help names only the file. Each one's image path is opened and compared by identity with
// `exe_path` (path_identity.h), so a copy started through another drive letter, a junction or a
// short name is the same. Another session's (another user's on a shared machine) is not ours;
// one whose session cannot be told is looked at.
struct running_copies {
    std::vector<DWORD> same_path;  // running `exe_path` itself, by whatever path
    std::vector<DWORD> unreadable; // of the same file name, whose path could not be read
    std::vector<DWORD> by_path;    // whose image file did not open: compared by final path instead
};
running_copies find_running_copies(const std::wstring& exe_path, const toolhelp_api& api = system_toolhelp(),
                                   image_path_reader read_path = &system_image_path,
                                   const file_system_api& files = system_file_system(),
                                   session_reader read_session = &system_session_of);

} // namespace orva

/*
 * Walks Tool Help snapshots of the process list to answer two questions: does a simulator run, and
 * which processes run a given exe. Each question passes a visitor to one shared walk, which owns
 * the snapshot and hands over entries one at a time. The simulator checks need only the file name.
 * The search for copies first collects ids by name, drops those of other sessions, and only then
 * opens processes to compare the files they run.
 */
#include "process_scan.h"

#include "launcher/path_identity.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <algorithm>
#include <cstring>

namespace orva {
namespace {

constexpr std::string_view watched_names[] = {"FSX.EXE", "PREPAR3D.EXE"};

char ascii_upper(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `upper` must already be in upper case, since only `name` is folded: "fsx.exe" matches "FSX.EXE",
// but nothing with a lower-case letter in `upper` could ever match.
bool equals_ascii_upper(std::string_view name, std::string_view upper) noexcept
{
    if (name.size() != upper.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (ascii_upper(name[i]) != upper[i])
            return false;
    }
    return true;
}

// The part after the last '\' or ':', in 8-bit names from Tool Help and wide full paths alike.
template <typename Char>
std::basic_string_view<Char> file_name_part(std::basic_string_view<Char> path) noexcept
{
    // The closing zero ends the set, because find_last_of takes it as a C string. For
    // "C:\Games\fsx.exe" the cut is at 8 and "fsx.exe" remains.
    constexpr Char separators[] = {Char('\\'), Char(':'), Char(0)};
    const auto cut = path.find_last_of(separators);
    return cut == std::basic_string_view<Char>::npos ? path : path.substr(cut + 1);
}

// A missing function leaves its member null, and walk_processes then answers ERROR_PROC_NOT_FOUND
// instead of calling through it.
toolhelp_api look_up_toolhelp() noexcept
{
    toolhelp_api api;
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return api;
    api.create_snapshot = reinterpret_cast<decltype(api.create_snapshot)>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
    api.first =
        reinterpret_cast<decltype(api.first)>(reinterpret_cast<void*>(::GetProcAddress(kernel, "Process32First")));
    api.next = reinterpret_cast<decltype(api.next)>(reinterpret_cast<void*>(::GetProcAddress(kernel, "Process32Next")));
    api.close = &::CloseHandle;
    return api;
}

// Closes the snapshot on every way out of the walk, including a visitor that throws. It keeps a
// reference to the function table, which must outlive it.
class snapshot_owner {
public:
    snapshot_owner(const toolhelp_api& api, HANDLE h) noexcept : api_(api), h_(h) {}
    snapshot_owner(const snapshot_owner&) = delete;
    snapshot_owner& operator=(const snapshot_owner&) = delete;
    ~snapshot_owner() { api_.close(h_); }
    HANDLE get() const noexcept { return h_; }

private:
    const toolhelp_api& api_;
    HANDLE h_;
};

std::string_view exe_name_of(const process_entry& entry) noexcept
{
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return std::string_view(entry.szExeFile, ::strnlen(entry.szExeFile, sizeof(entry.szExeFile)));
}

// The whole list, even after a match; the snapshot is always closed. The system's error code
// when the snapshot could not be taken or read (ERROR_GEN_FAILURE when it gave none), else 0.
template <typename Visit>
DWORD walk_processes(const toolhelp_api& api, Visit visit)
{
    if (!api.create_snapshot || !api.first || !api.next || !api.close)
        return ERROR_PROC_NOT_FOUND;
    const HANDLE raw = api.create_snapshot(TH32CS_SNAPPROCESS, 0);
    if (raw == INVALID_HANDLE_VALUE || raw == nullptr) {
        const DWORD code = ::GetLastError();
        return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
    }
    const snapshot_owner snapshot(api, raw);

    process_entry entry{};
    // Process32First refuses an entry whose size field is not set beforehand.
    entry.dwSize = sizeof(entry);
    // The list always holds the system's own processes: an empty one was not read.
    BOOL more = api.first(snapshot.get(), &entry);
    if (!more) {
        const DWORD code = ::GetLastError();
        return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
    }
    for (; more; more = api.next(snapshot.get(), &entry))
        visit(entry);
    return ERROR_SUCCESS;
}

// Ignores case without regard to the user's language. The lengths are passed because the views
// need not end in a zero.
bool same_file_name(std::wstring_view a, std::wstring_view b) noexcept
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace

bool is_simulator_name(std::string_view exe_name) noexcept
{
    const auto name = file_name_part(exe_name);
    for (const auto watched : watched_names) {
        if (equals_ascii_upper(name, watched))
            return true;
    }
    return false;
}

const toolhelp_api& system_toolhelp() noexcept
{
    static const toolhelp_api api = look_up_toolhelp();
    return api;
}

simulator_scan scan_for_simulator(const toolhelp_api& api)
{
    simulator_scan scan;
    scan.error = walk_processes(api, [&](const process_entry& entry) {
        // The first match is kept; later simulators are still walked over but do not replace it.
        if (!scan.found && is_simulator_name(exe_name_of(entry)))
            scan.found = simulator_process{std::string(exe_name_of(entry)), entry.th32ProcessID};
    });
    scan.readable = scan.error == ERROR_SUCCESS;
    // Keeps the rule that `found` is set only together with `readable`.
    if (!scan.readable)
        scan.found.reset();
    return scan;
}

bool simulator_running(const toolhelp_api& api) noexcept
{
    bool found = false;
    // The old value is or-ed in so that a later process that does not match cannot undo an earlier
    // hit.
    walk_processes(api, [&](const process_entry& entry) { found = is_simulator_name(exe_name_of(entry)) || found; });
    return found;
}

std::optional<std::wstring> system_image_path(DWORD process_id)
{
    // The limited right is granted even for an elevated process of the same user.
    const unique_kernel_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process)
        return std::nullopt;
    // Room for the longest path Windows allows, 32767 characters and a terminator. The call
    // replaces `size` with the length written, without the terminator, and the string is cut to
    // that.
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size))
        return std::nullopt;
    path.resize(size);
    return path;
}

std::optional<DWORD> system_session_of(DWORD process_id)
{
    DWORD session = 0;
    if (!::ProcessIdToSessionId(process_id, &session))
        return std::nullopt;
    return session;
}

running_copies find_running_copies(const std::wstring& exe_path, const toolhelp_api& api, image_path_reader read_path,
                                   const file_system_api& files, session_reader read_session)
{
    const auto file_name = file_name_part(std::wstring_view(exe_path));
    const auto our_session = read_session(::GetCurrentProcessId());
    const auto in_another_session = [&](DWORD id) {
        // Without our own session id there is nothing to compare, so nobody is excluded. If we are
        // in session 1, a process in session 2 is dropped, while one whose session is unknown
        // stays.
        const auto session = our_session ? read_session(id) : std::nullopt;
        return session && *session != *our_session;
    };
    std::vector<DWORD> candidates;
    // The walk's error code is not used here: a list that could not be read leaves no candidates,
    // and all three result lists come back empty.
    walk_processes(api, [&](const process_entry& entry) {
        if (same_file_name(ansi_to_wide(exe_name_of(entry)), file_name))
            candidates.push_back(entry.th32ProcessID);
    });
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), in_another_session), candidates.end());
    // Paths are read after the walk, so that the snapshot is not held while processes are opened.
    running_copies found;
    if (candidates.empty())
        return found;
    const auto ours = key_of(exe_path, files);
    for (const DWORD id : candidates) {
        const auto path = read_path(id);
        if (!path) {
            found.unreadable.push_back(id);
            continue;
        }
        const auto theirs = key_of(*path, files);
        // Not an alternative to the next test: an id noted here also goes into `same_path` when
        // the keys still agree.
        if (!theirs.identity)
            found.by_path.push_back(id);
        if (same_file(theirs, ours))
            found.same_path.push_back(id);
    }
    return found;
}

} // namespace orva

/*
 * Sets up and observes the pieces of an end-to-end run: a COM control registered through its DLL's
 * DllInstall, a simulator process, and a launcher folder with its add-on. The child processes
 * report through text files, a log for the simulator and a record for the add-on, and the read
 * functions here parse the whole file again on each call. Waiting is done by polling with
 * eventually, so a record is read for its final content only once the processes that write it have
 * ended. The checks use gtest's EXPECT macros, which note a failure and let the test go on.
 */
#include "tests/support/scenario.h"

#include "platform/basics/connection_class.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "stand_ins/protocol/messages.h"
#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>

namespace orva::test {

namespace fs = std::filesystem;

registered_stand_in_control::registered_stand_in_control()
    : dll_(::LoadLibraryW((bin_folder() / L"stand_in_connection.dll").c_str()))
{
    if (!dll_)
        throw_last_error();
    install_ = reinterpret_cast<install_function>(reinterpret_cast<void*>(::GetProcAddress(dll_.get(), "DllInstall")));
    if (!install_)
        throw error(L"stand_in_connection.dll has no DllInstall");
    // Throws before registered_ is set when DllInstall fails. The destructor does not run for a
    // constructor that threw, so only the DLL is released then.
    throw_if_failed(install_(TRUE, L"machine"));
    registered_ = true;
}

// The body runs before dll_ is destroyed, so the code install_ points to is still loaded. The
// HRESULT is dropped here; a test that wants it calls unregister itself.
registered_stand_in_control::~registered_stand_in_control()
{
    if (registered_)
        unregister();
}

HRESULT registered_stand_in_control::unregister(const wchar_t* how)
{
    // Cleared before the call, so the destructor does not try a second time even when DllInstall
    // returns a failure.
    registered_ = false;
    return install_(FALSE, how);
}

bool remove_control_registrations()
{
    // A GUID in braces takes 38 characters and a terminating null, so 40 is enough.
    wchar_t id[40] = {};
    ::StringFromGUID2(connection_control_class_id, id, 40);
    const std::wstring class_key = std::wstring(L"Software\\Classes\\CLSID\\") + id;
    bool removed = false;
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // Deletes the key with its whole subtree. A missing key is the normal case and no error;
        // another failure throws at once, so a failure under the machine's root leaves the user's
        // root untouched.
        const LSTATUS status = ::RegDeleteTreeW(root, class_key.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            throw_hresult(HRESULT_FROM_WIN32(static_cast<DWORD>(status)));
        removed = removed || status == ERROR_SUCCESS;
    }
    return removed;
}

namespace {

// The lines of a text file, without their line ends.
std::vector<std::string> lines_of(const fs::path& file)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(file));
    for (std::string line; std::getline(text, line);) {
        // getline splits at the line feed only, so a CRLF file would leave a carriage return on
        // each line and spoil exact comparisons.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::wstring simulator_arguments(const fs::path& log, const std::wstring& extra, long index, bool quiet)
{
    return std::wstring(quiet ? L"--quiet " : L"") + L"--lifetime-s 120 --index " + std::to_wstring(index) +
           L" --log \"" + log.wstring() + L"\" " + extra;
}

} // namespace

// process_ is declared after log_ and index_ and so initialised last; its arguments are built from
// the finished log_. For exe_name "sim.exe" the log is "sim.exe.log" in the same folder.
stand_in_simulator::stand_in_simulator(const fs::path& folder, std::wstring_view exe_name,
                                       const std::wstring& arguments, long index, HANDLE timeline)
    : log_(folder / (std::wstring(exe_name) + L".log")), index_(index),
      process_(copy_from_bin(L"stand_in_simulator.exe", folder, exe_name),
               simulator_arguments(log_, arguments, index, timeline == nullptr), {}, timeline)
{
}

bool stand_in_simulator::wait_until_serving(std::chrono::milliseconds timeout) const
{
    const auto pipe = stand_in::simulator_pipe_name(index_);
    // WaitNamedPipeW returns at once while the pipe does not exist, whatever its own time-out, so
    // the retry has to come from eventually. The 50 ms count only when the pipe exists but every
    // instance is busy.
    return eventually([&] { return ::WaitNamedPipeW(pipe.c_str(), 50) != FALSE; }, timeout);
}

std::vector<std::string> stand_in_simulator::log_lines() const
{
    return lines_of(log_);
}

size_t stand_in_simulator::count_log(std::string_view prefix) const
{
    size_t n = 0;
    // Each comparison adds 0 or 1. A line shorter than the prefix does not match, and an empty
    // prefix counts every line.
    for (const auto& line : log_lines())
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

launcher_install::launcher_install(fs::path folder, bool with_addon, launcher_source source)
    : folder_(std::move(folder))
{
    fs::create_directories(folder_);
    if (source == launcher_source::bin_folder)
        copy_from_bin(L"ORVALauncher.exe", folder_, L"ORVALauncher.exe");
    if (with_addon)
        copy_from_bin(L"ORVA.exe", folder_, L"ORVA.exe");
}

child_process launcher_install::start() const
{
    // Started from elsewhere, as a simulator starts it: the add-on's working folder must not
    // come from here.
    return child_process(exe(), {}, fs::temp_directory_path());
}

std::vector<addon_start> launcher_install::addon_starts() const
{
    return read_addon_record(folder_ / L"ORVA.record.txt");
}

// Turns each line that is not empty into one start, from tab-separated key=value fields. A field
// without '=' is dropped, and a repeated key keeps its last value.
std::vector<addon_start> read_addon_record(const fs::path& record_file)
{
    std::vector<addon_start> starts;
    for (const auto& line : lines_of(record_file)) {
        if (line.empty())
            continue;
        addon_start start;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            const auto eq = field.find('=');
            // Splits at the first '=' only, so a value may hold more of them: "cmdline=a=b" gives
            // the key "cmdline" and the value "a=b".
            if (eq != std::string::npos)
                start[field.substr(0, eq)] = field.substr(eq + 1);
        }
        starts.push_back(std::move(start));
    }
    return starts;
}

namespace {

std::string list_of(const std::vector<std::wstring>& names)
{
    std::wstring list;
    for (const auto& name : names)
        list += (list.empty() ? L"" : L", ") + name;
    return narrow(list);
}

} // namespace

std::vector<addon_start> addon_starts_after_end(const launcher_install& install, const std::vector<DWORD>& launcher_pids)
{
    std::vector<std::wstring> children;
    // The lambda stores each poll's result in children, so a failure message names the processes
    // seen in the last poll. The record is read and returned even after a time-out.
    EXPECT_TRUE(eventually([&] { return (children = running_children(launcher_pids, L"ORVA.exe")).empty(); },
                           std::chrono::seconds(30)))
        << "an ORVA.exe the launcher started still runs: " << list_of(children);
    return install.addon_starts();
}

child_process start_running_addon(const fs::path& exe, const fs::path& record)
{
    // The variable is set only inside this lambda. The child gets its copy of the environment when
    // it is created, so processes started later by the test do not write to this record.
    child_process addon = [&] {
        const scoped_environment_variable to(L"ORVA_RECORD", record.wstring());
        return child_process(exe, L"--stay-s 120");
    }();
    EXPECT_TRUE(eventually([&] { return !read_addon_record(record).empty(); }, std::chrono::seconds(30)))
        << "the running ORVA.exe did not start";
    return addon;
}

size_t traced_addon_starts(const std::vector<std::wstring>& launcher_trace)
{
    const std::wstring start_line = L"ORVALauncher: add-on started: ";
    return static_cast<size_t>(std::count_if(launcher_trace.begin(), launcher_trace.end(), [&](const std::wstring& line) {
        return line.compare(0, start_line.size(), start_line) == 0;
    }));
}

namespace {

std::wstring lower(std::wstring s)
{
    for (auto& ch : s)
        ch = static_cast<wchar_t>(::towlower(ch));
    return s;
}

} // namespace

// Paths are compared in lower case because Windows file names ignore case. A field missing from
// the record makes at() throw std::out_of_range, which also fails the test.
void check_addon_start(const addon_start& start, const launcher_install& install)
{
    const auto addon = (install.folder() / L"ORVA.exe").wstring();
    EXPECT_EQ(lower(widen(start.at("exe"))), lower(addon));
    // Compared exactly, case included: the quoted full path and nothing after the closing quote.
    EXPECT_EQ(widen(start.at("cmdline")), L"\"" + addon + L"\"") << "the add-on must see no arguments";
    EXPECT_EQ(lower(fs::path(widen(start.at("cwd"))).lexically_normal().wstring() + L"\\"),
              lower(install.folder().lexically_normal().wstring() + L"\\"));
    EXPECT_EQ(start.at("show"), "5");
}

namespace {

struct window_search {
    DWORD pid;
    std::vector<window_view> found;
};

// Returns TRUE for skipped windows too, since FALSE would end the enumeration.
BOOL CALLBACK collect_shown_window(HWND window, LPARAM param)
{
    auto& s = *reinterpret_cast<window_search*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != s.pid || !::IsWindowVisible(window))
        return TRUE;
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    // Starts opaque, and a window counts as transparent only when the attributes can be read,
    // LWA_ALPHA is set and alpha is 0. A layered window whose attributes cannot be read is
    // therefore reported as not transparent.
    BYTE alpha = 255;
    DWORD flags = 0;
    const bool layered = (ex_style & WS_EX_LAYERED) && ::GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) &&
                         (flags & LWA_ALPHA);
    // A longer class name is cut to 15 characters, which still cannot equal the six of "#32770".
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
    // The values follow the member order of window_view, so reordering that struct means changing
    // this line. The first is true because hidden windows were skipped above.
    s.found.push_back({true, layered && alpha == 0, (ex_style & WS_EX_NOACTIVATE) != 0,
                       (ex_style & WS_EX_TOOLWINDOW) == 0, std::wstring_view(class_name) == L"#32770"});
    return TRUE;
}

} // namespace

std::vector<window_view> shown_windows(DWORD pid)
{
    // EnumWindows calls back before it returns, so passing the address of this local is enough.
    window_search s{pid, {}};
    ::EnumWindows(&collect_shown_window, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

} // namespace orva::test

#pragma once
// The pieces of an end-to-end run: the stand-in control registered, a stand-in simulator
// under a simulator's name, and a launcher installed in a folder beside the stand-in add-on.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "platform/basics/unique_handle.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orva::test {

// Registers the stand-in control machine-wide (Wine's COM reads only HKLM) for this object's life.
class registered_stand_in_control {
public:
    registered_stand_in_control();
    ~registered_stand_in_control();
    registered_stand_in_control(const registered_stand_in_control&) = delete;
    registered_stand_in_control& operator=(const registered_stand_in_control&) = delete;

    // The DLL as loaded for registering, for its other exports.
    HMODULE module() const noexcept { return dll_.get(); }
    // Unregisters now (`how` is DllInstall's command line); the destructor then does nothing.
    HRESULT unregister(const wchar_t* how = L"machine");

private:
    using install_function = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
    unique_module dll_;
    install_function install_ = nullptr;
    bool registered_ = false;
};

// Removes the control's class registration for the machine and for this user, whatever server it
// names (a test may register another on purpose): the state every test run starts from. True
// when there was one to remove.
bool remove_control_registrations();

// The stand-in simulator copied into `folder` as `exe_name` and started with `arguments`
// (plus its log file and a bounded lifetime); ended with this object.
class stand_in_simulator {
public:
    // With `timeline` (an inheritable handle), it tells what it does there instead of keeping quiet.
    stand_in_simulator(const std::filesystem::path& folder, std::wstring_view exe_name,
                       const std::wstring& arguments = {}, long index = 0, HANDLE timeline = nullptr);
    // Waits until its pipe takes clients; false after `timeout`.
    bool wait_until_serving(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    std::vector<std::string> log_lines() const;
    size_t count_log(std::string_view prefix) const;
    child_process& process() noexcept { return process_; }
    void end() { process_.end(); }

private:
    std::filesystem::path log_;
    long index_;
    child_process process_;
};

// One start of the stand-in add-on, as it recorded it.
using addon_start = std::map<std::string, std::string>; // exe, cmdline, cwd, show, t_us, pid

// Where the launcher under test comes from: this build's bin folder, or a package already
// unpacked into the install folder.
enum class launcher_source { bin_folder, already_there };

// A launcher in `folder` (created when missing), with the stand-in add-on as ORVA.exe beside
// it unless told otherwise.
class launcher_install {
public:
    explicit launcher_install(std::filesystem::path folder, bool with_addon = true,
                              launcher_source source = launcher_source::bin_folder);
    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::filesystem::path exe() const { return folder_ / L"ORVALauncher.exe"; }
    child_process start() const;
    std::vector<addon_start> addon_starts() const;

private:
    std::filesystem::path folder_;
};

std::vector<addon_start> read_addon_record(const std::filesystem::path& record_file);

// The starts of the add-on in an install by launchers that have ended (processes `launcher_pids`:
// every launcher of that folder, since which one starts it is the system's choice), from the
// stand-in add-on's own record, which does not depend on the launcher's code: read once every
// process those launchers started has ended (the add-on writes its line before it exits), or
// after 30 s.
std::vector<addon_start> addon_starts_after_end(const launcher_install& install, const std::vector<DWORD>& launcher_pids);

// The stand-in add-on at `exe`, started by the test and kept running for two minutes (an ORVA that
// already runs), with its start recorded in `record` alone (only it gets the variable); returns
// once that record shows it, so that it runs where a launcher looks.
child_process start_running_addon(const std::filesystem::path& exe, const std::filesystem::path& record);

// How many of a launcher's trace lines (all of them, read after its last) tell a start.
size_t traced_addon_starts(const std::vector<std::wstring>& launcher_trace);

// Expects the start the launcher makes: ORVA.exe of the install's folder, quoted, no arguments,
// that folder as working folder, shown normally.
void check_addon_start(const addon_start& start, const launcher_install& install);

// Top-level windows of a process that are shown, and whether each could be seen or activated.
struct window_view {
    bool visible;
    bool transparent;  // layered with alpha 0
    bool never_active; // WS_EX_NOACTIVATE
    bool in_taskbar;   // no WS_EX_TOOLWINDOW
    bool message_box;  // a dialog box (class #32770), meant to be seen
};
std::vector<window_view> shown_windows(DWORD pid);

} // namespace orva::test

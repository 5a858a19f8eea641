#pragma once
// What the launcher does at start, on each watchdog tick and on the connection's events,
// written against ports so it can be exercised without Windows, a control or a simulator.
// Every decision leaves one line in the trace, so a supporter can tell why ORVA did not start.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orva {

inline constexpr wchar_t no_simulator_message[] = L"P3D/FSX process not found. Application can not run.";
inline constexpr wchar_t connection_name[] = L"2";
inline constexpr long connection_index = 0;
inline constexpr long sim_client_event_id = 333;
inline constexpr wchar_t sim_event_name[] = L"Sim";
inline constexpr long sim_running = 1;

// Snapshots of the process list that may fail in a row before the watchdog takes the
// simulator for gone (about one a second): see docs/guards.md, "A process list that cannot be read".
inline constexpr int unreadable_process_lists_limit = 30;

struct found_simulator {
    std::wstring exe_name;
    unsigned long process_id = 0;
};

// What one look at the process list showed.
struct simulator_check {
    bool readable = true; // false: the list could not be read, which tells nothing
    std::optional<found_simulator> found;
    std::wstring failure; // the system's text when not readable
};

struct addon_start_result {
    std::wstring path;
    bool started = false;
    unsigned long process_id = 0; // 0 when not started, or started by the shell without a process
    std::wstring failure;         // the system's text when not started
    bool through_shell = false;   // started through the shell
    bool needs_elevation = false; // not started: it asks for administrator rights (ERROR_ELEVATION_REQUIRED)
};

// The folder's claim around "does this folder's ORVA run? if not, start it" (folder_instance.h):
// taken; busy, another launcher of the folder is starting ORVA (or waits for the user to let it
// start with administrator rights); denied, a process this one may not share it with made it
// (another user's launcher in this session); or unknown, the claim could not be made.
enum class folder_claim { taken, busy, denied, unknown };
struct folder_claim_result {
    folder_claim outcome = folder_claim::unknown;
    std::wstring failure; // the system's text when denied or unknown
};

// ORVA.exe processes that run already, told apart by the file they run.
struct running_addon {
    std::wstring path;                     // the ORVA.exe this launcher would start
    std::vector<unsigned long> same_path;  // running that very file, by whatever path
    std::vector<unsigned long> unreadable; // named ORVA.exe, whose path could not be read
    std::vector<unsigned long> by_path;    // whose file did not open: compared by path instead
};

class launcher_ports {
public:
    virtual ~launcher_ports() = default;
    virtual simulator_check find_simulator() = 0; // at start and on every watchdog tick
    virtual void show_message(const std::wstring& text) = 0;
    virtual void request_end() = 0;
    virtual bool open_connection() = 0;  // Open("2", 0) on the control
    virtual bool subscribe_to_sim() = 0; // SubscribeSystemEvent(333, "Sim") on the control
    virtual void arm_watchdog() = 0;
    virtual void report_error(std::exception_ptr e) = 0;
    virtual addon_start_result start_addon() = 0; // failures are not reported to the user
    // After a start: waits a moment at most, until the add-on is ready for input, so that the
    // launcher's own teardown does not compete with the add-on's start.
    virtual void wait_for_addon_ready() = 0;
    // Through the shell, which shows the consent prompt and returns once it is answered.
    virtual addon_start_result start_addon_through_shell() = 0;
    // Waits a moment at most for another launcher of the folder; held until released or the
    // launcher ends.
    virtual folder_claim_result claim_folder() = 0;
    virtual void release_folder() = 0;
    // Closes and releases the control, and with it the connection: nothing of it is held while
    // the shell waits for the user. The folder's claim stays.
    virtual void let_go() = 0;
    virtual running_addon find_running_addon() = 0;
    virtual void trace(const std::wstring& line) = 0;
    // `step` must come before the process ends, even when the end's bound cuts the teardown
    // short: then the end's guard takes it, on a thread of its own. It calls only
    // start_addon_through_shell and trace, which must work from any thread.
    virtual void keep_last_step(std::function<void()> step) = 0;
};

class launcher_logic {
public:
    explicit launcher_logic(launcher_ports& ports) : ports_(ports) {}

    // Before anything else: who is running, and from where.
    void starting(const std::wstring& version, const std::wstring& folder);
    // The check for a simulator, Open and the watchdog.
    void form_created();
    void watchdog_tick();
    void connection_opened(const std::wstring& application_name);
    void simulator_event(long group, long event_id, long data);
    // The program is ending, its form unloaded: what is still counted goes to the trace, and
    // an add-on that asks for administrator rights is started through the shell.
    void ending();

private:
    // Whether another Open is worth trying: only after one said "no connection" and
    // before the connection has opened.
    enum class connection { not_tried, refused, failed, accepted, opened };

    // When no simulator runs, the box is shown and the end requested.
    void simulator_at_start();
    // Around the check for a running ORVA and its start: false while another launcher of the
    // folder holds the claim; the watchdog tries again on each tick.
    bool claim_folder();
    void release_folder() noexcept;
    // The watchdog's reading of one look at the process list: false once it has ended the
    // launcher. A list that cannot be read tells nothing, unless it fails too often in a row.
    bool simulator_still_runs(const simulator_check& check);
    void open_reporting_errors(const wchar_t* what);
    void start_through_shell();
    // The shell start for an end whose teardown was cut short: it touches nothing of the logic.
    void keep_shell_start_for_a_cut_end();
    void trace_start(const addon_start_result& result);
    void start_addon();
    bool addon_already_runs();
    void end(const wchar_t* why);
    // Every line goes through here: the summary of ignored events first, if there is one.
    void trace(const std::wstring& text);
    void flush_ignored();

    launcher_ports& ports_;
    connection connection_ = connection::not_tried;
    // An Open still running: a control may pump messages inside it, and a watchdog tick
    // dispatched there must not start a second one.
    bool opening_ = false;
    bool addon_started_ = false;
    bool folder_claimed_ = false;
    int busy_claims_ = 0;              // tries in a row that found the folder's claim busy
    bool shell_start_pending_ = false; // after the teardown, in ending()
    int unreadable_in_row_ = 0;
    bool sim_traced_since_subscription_ = false;
    // Events not worth a line of their own, summarised by the next line.
    unsigned long ignored_ = 0;
    long last_ignored_[3] = {};
};

} // namespace orva

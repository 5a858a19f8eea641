#pragma once
// What the launcher does at start, on each watchdog tick and on the connection's events,
// written against ports so it can be exercised without Windows, a control or a simulator.
// Every decision leaves one line in the trace, so a supporter can tell why ORVA did not start.
#include <exception>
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

struct found_simulator {
    std::wstring exe_name;
    unsigned long process_id = 0;
};

struct addon_start_result {
    std::wstring path;
    bool started = false;
    unsigned long process_id = 0;  // 0 when not started, or started by the shell without a process
    std::wstring failure;          // the system's text when not started
    bool through_shell = false;    // it asks for administrator rights: started through the shell
};

// Whether this launcher is the only one of its folder (see folder_instance.h).
enum class folder_claim { first, another_runs, unknown };
struct folder_claim_result {
    folder_claim outcome = folder_claim::unknown;
    std::wstring failure;  // the system's text when unknown
};

// ORVA.exe processes that run already, told apart by full path.
struct running_addon {
    std::wstring path;                      // the ORVA.exe this launcher would start
    std::vector<unsigned long> same_path;   // running from exactly that path
    std::vector<unsigned long> unreadable;  // named ORVA.exe, whose path could not be read
};

class launcher_ports {
public:
    virtual ~launcher_ports() = default;
    virtual std::optional<found_simulator> find_simulator() = 0;  // the start-up check
    virtual bool simulator_running() = 0;                         // the watchdog's check
    virtual void show_message(const std::wstring& text) = 0;
    virtual void request_end() = 0;
    virtual bool open_connection() = 0;  // Open("2", 0) on the control
    virtual bool subscribe_to_sim() = 0; // SubscribeSystemEvent(333, "Sim") on the control
    virtual void arm_watchdog() = 0;
    virtual void report_error(std::exception_ptr e) = 0;
    virtual addon_start_result start_addon() = 0;  // failures are not reported to the user
    virtual folder_claim_result claim_folder() = 0;  // held for the rest of the launcher's life
    virtual running_addon find_running_addon() = 0;
    virtual void trace(const std::wstring& line) = 0;
};

class launcher_logic {
public:
    explicit launcher_logic(launcher_ports& ports) : ports_(ports) {}

    // Before anything else: who is running, and from where.
    void starting(const std::wstring& version, const std::wstring& folder);
    // Right after starting: false when another launcher of the folder runs and this one must
    // end at once, before it connects to anything.
    bool claim_folder();
    void form_created();
    void watchdog_tick();
    void connection_opened(const std::wstring& application_name);
    void simulator_event(long group, long event_id, long data);
    // The program is ending: what is still counted goes to the trace.
    void ending();

private:
    // Whether another Open is worth trying: only after one said "no connection" and
    // before the connection has opened.
    enum class connection { not_tried, refused, failed, accepted, opened };

    void open_reporting_errors(const wchar_t* what);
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
    bool sim_traced_since_subscription_ = false;
    // Events not worth a line of their own, summarised by the next line.
    unsigned long ignored_ = 0;
    long last_ignored_[3] = {};
};

} // namespace orva

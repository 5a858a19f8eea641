#pragma once
// What the launcher does at start, on each watchdog tick and on the connection's events,
// written against ports so it can be exercised without Windows, a control or a simulator.
#include <exception>
#include <string>

namespace orva {

inline constexpr wchar_t no_simulator_message[] = L"P3D/FSX process not found. Application can not run.";
inline constexpr wchar_t connection_name[] = L"2";
inline constexpr long connection_index = 0;
inline constexpr long sim_client_event_id = 333;
inline constexpr wchar_t sim_event_name[] = L"Sim";
inline constexpr long sim_running = 1;

class launcher_ports {
public:
    virtual ~launcher_ports() = default;
    virtual bool simulator_running() = 0;
    virtual void show_message(const std::wstring& text) = 0;
    virtual void request_end() = 0;
    virtual bool open_connection() = 0;  // Open("2", 0) on the control
    virtual bool subscribe_to_sim() = 0; // SubscribeSystemEvent(333, "Sim") on the control
    virtual void arm_watchdog() = 0;
    virtual void report_error(std::exception_ptr e) = 0;
    virtual void start_addon() = 0;      // failures are not reported
};

class launcher_logic {
public:
    explicit launcher_logic(launcher_ports& ports) : ports_(ports) {}

    void form_created();
    void watchdog_tick();
    void connection_opened();
    void simulator_event(long group, long event_id, long data);

private:
    // Whether another Open is worth trying: only after one said "no connection" and
    // before the connection has opened.
    enum class connection { not_tried, refused, failed, accepted, opened };

    void open_reporting_errors();

    launcher_ports& ports_;
    connection connection_ = connection::not_tried;
    bool addon_started_ = false;
};

} // namespace orva

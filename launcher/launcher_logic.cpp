#include "launcher/launcher_logic.h"

namespace orva {

void launcher_logic::form_created()
{
    if (!ports_.simulator_running()) {
        ports_.show_message(no_simulator_message);
        ports_.request_end();
    }
    open_reporting_errors();
    // Armed even when Open failed: otherwise nothing would end an invisible launcher once
    // the simulator has gone.
    ports_.arm_watchdog();
}

void launcher_logic::watchdog_tick()
{
    if (!ports_.simulator_running()) {
        ports_.request_end();
        return;
    }
    // A simulator that starts its add-ons early may not accept clients yet: try again.
    if (connection_ == connection::refused)
        open_reporting_errors();
}

void launcher_logic::connection_opened()
{
    connection_ = connection::opened;
    ports_.subscribe_to_sim();
}

void launcher_logic::simulator_event(long /*group*/, long event_id, long data)
{
    // A second start signal can already be queued behind the first (one per subscription);
    // the add-on must still start only once.
    if (event_id != sim_client_event_id || data != sim_running || addon_started_)
        return;
    addon_started_ = true;
    ports_.start_addon();
    ports_.request_end();
}

void launcher_logic::open_reporting_errors()
{
    try {
        const bool accepted = ports_.open_connection();
        if (connection_ != connection::opened)  // OnOpened may arrive inside Open
            connection_ = accepted ? connection::accepted : connection::refused;
    } catch (...) {
        connection_ = connection::failed;
        ports_.report_error(std::current_exception());
    }
}

} // namespace orva

#include "launcher/launcher_logic.h"

#include "platform/basics/error.h"
#include "platform/basics/scoped_flag.h"
#include "platform/basics/text.h"

#include <utility>

namespace orva {
namespace {

const wchar_t* yes_no(bool value)
{
    return value ? L"true" : L"false";
}

std::wstring event_text(long group, long event_id, long data)
{
    return L"group " + decimal(group) + L", id " + decimal(event_id) + L", data " + decimal(data);
}

std::wstring addon_start_line(const addon_start_result& result)
{
    const std::wstring how = result.through_shell ? L" through the shell" : L"";
    if (result.started)
        return L"add-on started" + how + L": " + result.path + L" (process " +
               (result.process_id != 0 ? decimal(result.process_id) : std::wstring(L"unknown")) + L")";
    return L"the add-on could not be started" + how + L": " + result.path + L": " +
           (result.failure.empty() ? std::wstring(L"unknown failure") : result.failure);
}

constexpr wchar_t open_call[] = L"Open(\"2\", 0)";
constexpr wchar_t subscribe_call[] = L"SubscribeSystemEvent(333, \"Sim\")";

} // namespace

void launcher_logic::starting(const std::wstring& version, const std::wstring& folder)
{
    const wchar_t* build = sizeof(void*) == 4 ? L"x86" : L"x64";
    trace(L"started: version " + (version.empty() ? std::wstring(L"unknown") : version) + L", " + build +
          L" build, folder " + folder);
}

void launcher_logic::simulator_at_start()
{
    const auto check = ports_.find_simulator();
    if (check.found) {
        trace(L"simulator found: " + check.found->exe_name + L" (process " + decimal(check.found->process_id) + L")");
        return;
    }
    // The watchdog decides once the list can be read again; ending now could cost the user ORVA.
    if (!check.readable) {
        trace(L"the process list could not be read: " + check.failure + L"; going on as if a simulator runs");
        return;
    }
    trace(L"no simulator found (no fsx.exe or prepar3d.exe runs)");
    ports_.show_message(no_simulator_message);
    end(L"no simulator at start");
}

bool launcher_logic::claim_folder()
{
    folder_claim_result claim;
    try {
        claim = ports_.claim_folder();
    } catch (...) {
        claim.failure = describe_exception(std::current_exception());
    }
    // Busy for as long as another launcher starts ORVA, which may wait for the user's answer to
    // the consent prompt: giving up at any bound could leave the user with no ORVA.
    if (claim.outcome == folder_claim::busy) {
        if (busy_claims_++ == 0)
            trace(L"another launcher of this folder holds its claim (it is starting the add-on, or waits for the "
                  L"user's answer to the administrator-rights prompt); trying again each second");
        return false;
    }
    if (busy_claims_ > 0)
        trace(L"the folder's claim is free again, after " + decimal(busy_claims_) + L" busy " +
              (busy_claims_ == 1 ? L"try" : L"tries"));
    busy_claims_ = 0;
    // Going on risks a second ORVA only if another launcher of the folder starts one at this very
    // moment; ending could leave the user with none.
    if (claim.outcome == folder_claim::denied)
        trace(L"the folder's claim is denied to this launcher (made by a launcher of another user, or by an older "
              L"version running as administrator): " +
              claim.failure + L"; going on without it");
    if (claim.outcome == folder_claim::unknown)
        trace(L"could not tell whether another launcher of this folder is starting the add-on: " + claim.failure +
              L"; going on");
    folder_claimed_ = claim.outcome == folder_claim::taken;
    return true;
}

void launcher_logic::release_folder() noexcept
{
    if (!std::exchange(folder_claimed_, false))
        return;
    ports_.release_folder();
}

void launcher_logic::form_created()
{
    // With no simulator the box comes first: the launcher ends anyway.
    simulator_at_start();
    open_reporting_errors(open_call);
    // Armed even when Open failed: otherwise nothing would end an invisible launcher once
    // the simulator has gone.
    ports_.arm_watchdog();
}

bool launcher_logic::simulator_still_runs(const simulator_check& check)
{
    if (check.readable) {
        if (unreadable_in_row_ > 0)
            trace(L"the process list can be read again");
        unreadable_in_row_ = 0;
        if (!check.found)
            end(L"the simulator has gone");
        return check.found.has_value();
    }
    ++unreadable_in_row_;
    trace(L"the process list could not be read (" + decimal(unreadable_in_row_) + L" of " +
          decimal(unreadable_process_lists_limit) + L" in a row): " + check.failure);
    if (unreadable_in_row_ < unreadable_process_lists_limit)
        return true;
    end(L"the process list could not be read for too long");
    return false;
}

void launcher_logic::watchdog_tick()
{
    if (!simulator_still_runs(ports_.find_simulator()))
        return;
    if (busy_claims_ > 0) {
        start_addon();
        return;
    }
    // A simulator that starts its add-ons early may not accept clients yet: try again.
    if (connection_ == connection::refused && !opening_)
        open_reporting_errors(L"retry on the watchdog tick: Open(\"2\", 0)");
}

void launcher_logic::connection_opened(const std::wstring& application_name)
{
    connection_ = connection::opened;
    trace(L"OnOpened: connected to \"" + application_name + L"\"");
    sim_traced_since_subscription_ = false;
    try {
        trace(std::wstring(subscribe_call) + L" returned " + yes_no(ports_.subscribe_to_sim()));
    } catch (...) {
        // The event dispatch shows it in the error box; the launcher keeps waiting.
        trace(std::wstring(subscribe_call) + L" failed: " + describe_exception(std::current_exception()));
        throw;
    }
}

void launcher_logic::simulator_event(long group, long event_id, long data)
{
    // A second start signal can already be queued behind the first (one per subscription);
    // the add-on must still start only once.
    const bool start_signal = event_id == sim_client_event_id && data == sim_running && !addon_started_;
    if (start_signal) {
        trace(L"Sim = 1 (" + event_text(group, event_id, data) + L"): the simulation runs");
        start_addon();
        return;
    }
    // The first Sim state after subscribing says what the launcher waits for; the rest would
    // only repeat it, and a flood of events must not flood the trace.
    if (event_id == sim_client_event_id && !sim_traced_since_subscription_ && !addon_started_) {
        sim_traced_since_subscription_ = true;
        trace(L"Sim = " + decimal(data) + L" (" + event_text(group, event_id, data) + L"): waiting for Sim = 1");
        return;
    }
    ++ignored_;
    last_ignored_[0] = group;
    last_ignored_[1] = event_id;
    last_ignored_[2] = data;
}

void launcher_logic::ending()
{
    flush_ignored();
    if (shell_start_pending_)
        start_through_shell();
}

void launcher_logic::open_reporting_errors(const wchar_t* what)
{
    const scoped_flag open_running(opening_);
    try {
        const bool accepted = ports_.open_connection();
        if (connection_ != connection::opened) // OnOpened may arrive inside Open
            connection_ = accepted ? connection::accepted : connection::refused;
        trace(what + std::wstring(L" returned ") + yes_no(accepted) +
              (connection_ == connection::refused ? L"; the simulator takes no clients yet, trying again each second"
                                                  : L""));
    } catch (...) {
        connection_ = connection::failed;
        trace(what + std::wstring(L" failed: ") + describe_exception(std::current_exception()));
        // A failed Open is not tried again: until the simulator goes, this launcher only waits.
        ports_.report_error(std::current_exception());
    }
}

bool launcher_logic::addon_already_runs()
{
    running_addon running;
    try {
        running = ports_.find_running_addon();
    } catch (...) {
        trace(L"could not tell whether the add-on already runs: " + describe_exception(std::current_exception()) +
              L"; starting it");
        return false;
    }
    // Counted as another folder's: starting a second ORVA is better than starting none.
    for (const auto id : running.unreadable)
        trace(L"an ORVA.exe runs whose path cannot be read (process " + decimal(id) + L"): counted as another folder's");
    for (const auto id : running.by_path)
        trace(L"an ORVA.exe runs whose file cannot be opened (process " + decimal(id) + L"): compared by its path");
    if (running.same_path.empty())
        return false;
    trace(L"the add-on already runs: " + running.path + L" (process " + decimal(running.same_path.front()) +
          L"); not started again");
    return true;
}

// The check and the start are one step for the folder: the claim is held around both, and let go
// right after the start.
void launcher_logic::start_addon()
{
    addon_started_ = true;
    if (!claim_folder())
        return;
    if (addon_already_runs()) {
        release_folder();
        end(L"the add-on already runs");
        return;
    }
    const auto result = ports_.start_addon();
    if (result.needs_elevation) {
        // The consent prompt may wait minimised for minutes, and the shell call with it: the
        // control's calls must not be on the stack then, so the shell is asked after the teardown.
        // Until it returns the folder counts as "ORVA being started": the claim stays.
        trace(L"the add-on asks for administrator rights (ERROR_ELEVATION_REQUIRED): letting go of the control "
              L"and the connection, then asking the shell, so that Windows asks the user");
        shell_start_pending_ = true;
        keep_shell_start_for_a_cut_end();
        end(L"the add-on asks for administrator rights");
        return;
    }
    release_folder();
    trace_start(result);
    if (result.started)
        ports_.wait_for_addon_ready();
    end(result.started ? L"the add-on was started" : L"the simulation runs, but the add-on could not be started");
}

void launcher_logic::start_through_shell()
{
    shell_start_pending_ = false;
    ports_.let_go();
    trace(L"let go of the control and the connection; asking the shell, while this folder's add-on counts as "
          L"being started");
    const auto result = ports_.start_addon_through_shell();
    release_folder();
    trace_start(result);
}

// A control whose Close never returns must not cost the user ORVA: should the end's bound cut the
// teardown short, the guard asks the shell before it ends the process. The claim stays held until
// the process ends; the control is still in its call, so nothing of it is let go.
void launcher_logic::keep_shell_start_for_a_cut_end()
{
    ports_.keep_last_step([&ports = ports_] {
        ports.trace(L"asking the shell before the end, although the teardown did not finish, so that Windows "
                    L"still asks the user");
        ports.trace(addon_start_line(ports.start_addon_through_shell()));
    });
}

void launcher_logic::trace_start(const addon_start_result& result)
{
    trace(addon_start_line(result));
}

void launcher_logic::end(const wchar_t* why)
{
    trace(std::wstring(L"ending: ") + why);
    ports_.request_end();
}

void launcher_logic::trace(const std::wstring& text)
{
    flush_ignored();
    ports_.trace(text);
}

void launcher_logic::flush_ignored()
{
    if (ignored_ == 0)
        return;
    const auto count = ignored_;
    ignored_ = 0;
    ports_.trace(decimal(count) + (count == 1 ? L" event" : L" events") + L" ignored since the last line (the last: " +
                 event_text(last_ignored_[0], last_ignored_[1], last_ignored_[2]) + L")");
}

} // namespace orva

#include "launcher/main_form.h"

#include "launcher/addon_launch.h"
#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/report/message_box.h"
#include "platform/basics/resources.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"

namespace orva {
namespace {

// What the logic is told of a start of the add-on at `path`, field by field.
addon_start_result addon_start(std::wstring path, program_start start)
{
    addon_start_result result;
    result.path = std::move(path);
    result.started = start.started;
    result.process_id = start.process_id;
    result.failure = std::move(start.failure);
    result.through_shell = start.through_shell;
    result.needs_elevation = start.needs_elevation;
    return result;
}

} // namespace

main_form::main_form(application& app, std::wstring_view design, const toolhelp_api& processes, folder_rule rule,
                     const process_start_api& starts)
    : form(L"TForm1"), app_(app), processes_(processes), rule_(rule), starts_(starts)
{
    // While the GUI thread is stuck in a call into the control, the watchdog timer does not tick:
    // the end's guard looks for the simulator instead. The process list, not this form, which may
    // be gone by then.
    app_.watch_stuck_calls([&processes = processes_] {
        const auto scan = scan_for_simulator(processes);
        return scan.readable && !scan.found;
    });
    register_class(sim_connect_class_name, sim_connect_component::factory(sim_connect::description));
    handlers().add(L"FormCreate", this, &main_form::FormCreate);
    handlers().add(L"Timer1Timer", this, &main_form::Timer1Timer);
    handlers().add(L"sc1Opened", this, &main_form::sc1Opened);
    handlers().add(L"sc1Event", this, &main_form::sc1Event);
    // Before the design: a control that cannot be created ends the program right there.
    logic_.starting(file_version(), std::wstring(folder_part(app.exe_path())));
    load(design.empty() ? load_text_resource(L"TFORM1") : std::wstring(design));
}

main_form::~main_form()
{
    // Before any member of ours goes: a control that pumps messages while it closes must find
    // nothing of ours to call.
    unload();
    // The end's bound is lifted before the shell is asked: its prompt waits for the user. When the
    // bound came first, the guard has asked the shell itself and ends the process.
    if (app_.teardown_finished())
        logic_.ending(); // may start the add-on through the shell: no call of the control is on the stack here
}

void main_form::components_loaded()
{
    sc1 = &find<sim_connect_component>(L"sc1").control();
    Timer1 = &find<timer>(L"Timer1");
}

void main_form::FormCreate()
{
    try {
        claim_name_.name = folder_instance_name(folder_part(app_.exe_path()));
    } catch (...) {
        // Worked out again at the start signal, where a failure is traced.
    }
    logic_.form_created();
}

void main_form::Timer1Timer()
{
    // Events a control's thread handed over whose wake message could not be posted.
    gui_handoff::run_all_queued();
    logic_.watchdog_tick();
}

// The event's parameters as the control's event table gives them, by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void main_form::sc1Opened(std::wstring application_name, long, long, long, long, long, long, long, long, long, long)
{
    logic_.connection_opened(application_name);
}

void main_form::sc1Event(long group_id, long event_id, long data)
{
    logic_.simulator_event(group_id, event_id, data);
}

bool main_form::exist_fs()
{
    return orva::simulator_running(processes_);
}

simulator_check main_form::find_simulator()
{
    const auto scan = scan_for_simulator(processes_);
    simulator_check check;
    check.readable = scan.readable;
    if (scan.found)
        check.found = found_simulator{ansi_to_wide(scan.found->exe_name), scan.found->id};
    if (!scan.readable)
        check.failure = win32_text(scan.error);
    return check;
}

void main_form::show_message(const std::wstring& text)
{
    orva::show_message(app_.title(), text);
}

void main_form::request_end()
{
    app_.terminate();
}

bool main_form::open_connection()
{
    const guarded_call call(L"Open");
    return sc1->Open(connection_name, connection_index);
}

bool main_form::subscribe_to_sim()
{
    const guarded_call call(L"SubscribeSystemEvent");
    return sc1->SubscribeSystemEvent(sim_client_event_id, sim_event_name);
}

void main_form::arm_watchdog()
{
    Timer1->set_enabled(true);
}

void main_form::report_error(std::exception_ptr e)
{
    orva::report_error(e); // the application's standard error box
}

addon_start_result main_form::start_addon()
{
    auto path = addon_path(app_.exe_path());
    auto start = start_program(path, starts_);
    started_addon_ = std::move(start.process);
    return addon_start(std::move(path), std::move(start));
}

// The add-on's start and the simulator's new flight have the machine first: the control's Close,
// the windows' destruction and the process's end all wait until ORVA takes input, a second at most.
void main_form::wait_for_addon_ready()
{
    const unique_kernel_handle addon(std::move(started_addon_));
    wait_until_ready(addon.get(), addon_ready_wait_ms, starts_);
}

addon_start_result main_form::start_addon_through_shell()
{
    auto path = addon_path(app_.exe_path());
    auto start = start_program_through_shell(path, starts_);
    return addon_start(std::move(path), std::move(start));
}

folder_claim_result main_form::claim_folder()
{
    folder_claim_result claim;
    if (rule_ == folder_rule::any_number) {
        claim.outcome = folder_claim::taken;
        return claim;
    }
    if (claim_name_.name.empty())
        claim_name_.name = folder_instance_name(folder_part(app_.exe_path()));
    claim_.emplace(claim_name_);
    claim.outcome = claim_->result();
    claim.failure = claim_->failure();
    return claim;
}

void main_form::release_folder()
{
    claim_.reset();
}

void main_form::let_go()
{
    unload(); // closes and releases the control, and with it the connection
}

running_addon main_form::find_running_addon()
{
    running_addon result;
    result.path = addon_path(app_.exe_path());
    const auto copies = find_running_copies(result.path, processes_);
    result.same_path.assign(copies.same_path.begin(), copies.same_path.end());
    result.unreadable.assign(copies.unreadable.begin(), copies.unreadable.end());
    result.by_path.assign(copies.by_path.begin(), copies.by_path.end());
    return result;
}

void main_form::trace(const std::wstring& line)
{
    orva::trace(line);
}

// The last step is the shell start: what it needs of the loader is loaded here, on the GUI thread,
// while nothing of the control's teardown can hold the loader's lock.
void main_form::keep_last_step(std::function<void()> step)
{
    prepare_shell_start(starts_);
    app_.set_last_step(std::move(step));
}

} // namespace orva

#pragma once
// The launcher's one form: invisible, hosting the connection control `sc1` and the
// watchdog timer `Timer1`, with the handlers its design binds by name.
#include "connection/sim_connect_control.h"
#include "connection/sim_connect_description.h"
#include "launcher/addon_launch.h"
#include "launcher/folder_instance.h"
#include "launcher/launcher_logic.h"
#include "launcher/process_scan.h"
#include "platform/window/application.h"
#include "platform/window/form.h"
#include "platform/ole_host/ole_control_component.h"
#include "platform/window/timer.h"

namespace orva {

// Tests that host several forms of one folder at once (in parallel processes) waive the claim.
enum class folder_rule { one_launcher, any_number };

class main_form : public form, private launcher_ports {
public:
    // Loads `design` (the embedded one when empty) and runs FormCreate. `processes` is where
    // exist_fs and the end's guard look for simulators, `starts` how the add-on is started.
    explicit main_form(application& app, std::wstring_view design = {},
                       const toolhelp_api& processes = system_toolhelp(), folder_rule rule = folder_rule::one_launcher,
                       const process_start_api& starts = system_process_start());
    ~main_form() override;

    // Handlers, named as the design binds them.
    void FormCreate();
    void Timer1Timer();
    void sc1Opened(std::wstring application_name, long application_version_major, long application_version_minor,
                   long application_build_major, long application_build_minor, long sim_connect_version_major,
                   long sim_connect_version_minor, long sim_connect_build_major, long sim_connect_build_minor,
                   long reserved1, long reserved2);
    void sc1Event(long group_id, long event_id, long data);

    bool exist_fs();

private:
    void components_loaded() override;

    simulator_check find_simulator() override;
    void show_message(const std::wstring& text) override;
    void request_end() override;
    bool open_connection() override;
    bool subscribe_to_sim() override;
    void arm_watchdog() override;
    void report_error(std::exception_ptr e) override;
    addon_start_result start_addon() override;
    addon_start_result start_addon_through_shell() override;
    void wait_for_addon_ready() override;
    folder_claim_result claim_folder() override;
    void release_folder() override;
    void let_go() override;
    running_addon find_running_addon() override;
    void trace(const std::wstring& line) override;
    void keep_last_step(std::function<void()> step) override;

    application& app_;
    std::optional<folder_instance> claim_; // declared early: a claim still held is released last
    folder_instance::named claim_name_;    // worked out at FormCreate, so that the start signal finds it
    const toolhelp_api& processes_;
    folder_rule rule_;
    const process_start_api& starts_;
    unique_kernel_handle started_addon_; // until the launcher has waited for it to be ready
    launcher_logic logic_{*this};
    sim_connect::control* sc1 = nullptr;
    timer* Timer1 = nullptr;
};

// The design class name of the connection control.
inline constexpr wchar_t sim_connect_class_name[] = L"TQV2SimConnect";
using sim_connect_component = ole_control_component<sim_connect::control>;

} // namespace orva

#include "platform/window/application.h"

#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/report/message_box.h"
#include "platform/basics/resources.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"
#include "platform/trace/trace_writer.h"

#include <ole2.h>

#include <optional>

namespace orva {
namespace {

// A quit request that the loop did not take: the loop stopped on the end flag first.
void drop_pending_quit() noexcept
{
    MSG quit;
    while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

// The guard that was to serve the trace could not be made: the trace gets its own thread, or
// keeps its lines queued when that cannot be made either.
void start_trace_thread(trace_writer& writer) noexcept
try {
    writer.start_own_thread();
} catch (...) {
}

} // namespace

std::wstring title_from_path(const std::wstring& exe_path)
{
    const auto name_start = exe_path.find_last_of(L"\\/:");
    auto name = exe_path.substr(name_start == std::wstring::npos ? 0 : name_start + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    return name;
}

application::application() : exe_path_(module_path()), title_(title_from_path(exe_path_))
{
    throw_if_failed(::OleInitialize(nullptr));
    try {
        handoff_ = std::make_unique<gui_handoff>();
    } catch (...) {
        ::OleUninitialize();
        throw;
    }
    set_error_reporter([this](std::exception_ptr e) { show_error(e); });
}

application::~application()
{
    set_error_reporter({});
    handoff_.reset();
    ::OleUninitialize();
}

void application::terminate() noexcept
{
    end_requested_ = true;
    if (end_guard_)
        end_guard_->arm(0);
    // PostQuitMessage speaks to the calling thread's queue only. A quit request handed over
    // after the loop has ended would only reach a control's loop during the teardown.
    if (handoff_->on_gui_thread()) {
        if (!loop_ended_)
            ::PostQuitMessage(0);
    } else {
        handoff_->post([this] {
            if (!loop_ended_)
                ::PostQuitMessage(0);
        });
    }
}

bool application::teardown_finished() noexcept
{
    return !end_guard_ || end_guard_->lift();
}

void application::set_last_step(std::function<void()> step)
{
    if (end_guard_)
        end_guard_->set_last_step(std::move(step));
}

void application::watch_stuck_calls(std::function<bool()> simulator_gone)
{
    if (end_guard_)
        end_guard_->watch_stuck_calls(std::move(simulator_gone));
}

void application::show_error(std::exception_ptr e) noexcept
try {
    if (end_requested_) {
        trace(L"error after the end request, not shown", describe_exception(e));
        return;
    }
    show_error_box(title_, describe_exception(e));
} catch (...) {
}

int application::run(form& main_form)
{
    main_form.set_close_request([this] { terminate(); });
    main_form.show();
    const int exit_code = run_loop();
    loop_ended_ = true;
    drop_pending_quit();
    return exit_code;
}

int application::run_loop()
{
    MSG message;
    while (!end_requested_) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got == -1)
            throw_last_error();
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

void run_application(const main_form_factory& create_main_form) noexcept
{
    std::wstring title = L"Error";
    // Outlive everything else here: OLE stays initialised until the process ends.
    std::optional<end_guard> guard;
    std::optional<application> app;
    int exit_code = 1;
    // The guard's thread mostly waits: it also writes the trace's lines out.
    auto* const served_trace = serve_trace_from_another_thread();
    try {
        guard.emplace(end_bound_ms, end_guard::action{}, stuck_look_period_ms, served_trace);
    } catch (...) {
        if (served_trace)
            start_trace_thread(*served_trace);
        // Without its thread the end has no bound; the launcher still does its job.
        trace(L"the end has no bound", describe_exception(std::current_exception()));
    }
    try {
        app.emplace();
        if (guard)
            app->set_end_guard(&*guard);
        title = app->title();
        auto main_form = create_main_form(*app);
        exit_code = app->run(*main_form);
        if (guard)
            guard->arm(exit_code);
        main_form.reset(); // its controls closed and released; its last words come before the end's
    } catch (...) {
        if (guard)
            guard->lift(); // the box waits for the user
        show_error_box(title, describe_exception(std::current_exception()));
        exit_code = 1;
    }
    end_process_now(exit_code);
}

} // namespace orva

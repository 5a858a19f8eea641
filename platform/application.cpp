/*
 * Runs the program's GUI life: it brings up OLE and the cross-thread handoff, builds the main form
 * through the caller's factory, pumps messages until an end is requested, and turns what escapes
 * into an error box and an exit code. The end request is both a flag and a quit message, and the
 * loop watches both. Teardown goes in reverse: form, error reporter, handoff, OLE.
 */
#include "platform/application.h"

#include "platform/error.h"
#include "platform/error_reporting.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/trace.h"

#include <ole2.h>

namespace orva {
namespace {

void trace_exit(int exit_code) noexcept
try {
    trace(L"exit code " + decimal(exit_code));
} catch (...) {
}

} // namespace

std::wstring title_from_path(const std::wstring& exe_path)
{
    const auto name_start = exe_path.find_last_of(L"\\/:");
    auto name = exe_path.substr(name_start == std::wstring::npos ? 0 : name_start + 1);
    const auto dot = name.find_last_of(L'.');
    // A dot in first place is kept, so ".exe" does not become an empty title; "tool.v2.exe" gives
    // "tool.v2".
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
        // The destructor does not run for a constructor that throws, so OLE is balanced here by
        // hand.
        throw;
    }
    set_error_reporter([this](std::exception_ptr e) { show_error(e); });
}

application::~application()
{
    // The reporter captures `this`, so it is withdrawn before any member goes.
    set_error_reporter({});
    handoff_.reset();
    ::OleUninitialize();
}

void application::terminate() noexcept
{
    // Set before the message is posted, so that the loop finds the flag even if the message is
    // lost.
    end_requested_ = true;
    // PostQuitMessage speaks to the calling thread's queue only.
    if (handoff_->on_gui_thread())
        ::PostQuitMessage(0);
    else
        handoff_->post([] { ::PostQuitMessage(0); });
}

void application::show_error(std::exception_ptr e) noexcept
{
    show_error_box(title_, describe_exception(e));
}

int application::run(form& main_form)
{
    main_form.show();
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

int run_application(const main_form_factory& create_main_form) noexcept
{
    std::wstring title = L"Error";
    try {
        application app;
        // Copied, because the application is already destroyed when the handler below shows its
        // box.
        title = app.title();
        auto main_form = create_main_form(app);
        const int exit_code = app.run(*main_form);
        main_form.reset();  // its last words come before the end's
        trace_exit(exit_code);
        return exit_code;
    } catch (...) {
        show_error_box(title, describe_exception(std::current_exception()));
        trace_exit(1);
        return 1;
    }
}

} // namespace orva

#pragma once
// Room platform/window/: the window kit that builds a form from a design (application, form,
// design reader, components and their handlers, timer, window classes, the GUI hand-over). For
// the launcher and its tests (the stand-in control borrows its window classes); not for the
// setup tool. It stands on platform/report/, platform/end/ and below, never on ole_host/.
//
// The program's application object: the GUI thread's OLE apartment, the exe's path and
// title, the message loop, the end request and the standard error box.
#include "platform/end/end_guard.h"
#include "platform/window/form.h"
#include "platform/window/gui_handoff.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class application {
public:
    application(); // initialises OLE for this thread (a single-threaded apartment)
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    const std::wstring& exe_path() const noexcept { return exe_path_; }
    // The exe's file name without its extension: the caption of every box.
    const std::wstring& title() const noexcept { return title_; }

    // The end request, from any thread: posts a quit request to the GUI thread and returns at
    // once. The loop ends when it takes it, or, if a nested loop (a control's own) swallowed
    // it, as soon as control comes back to the loop. Closing the main form asks the same.
    void terminate() noexcept;
    bool end_requested() const noexcept { return end_requested_; }

    // The bound of the end (run_application sets it): armed by the end request, lifted once the
    // main form's controls are torn down. Without one, nothing bounds the end.
    void set_end_guard(end_guard* guard) noexcept { end_guard_ = guard; }
    // The main form's controls are closed and released: what still follows (the shell's consent
    // prompt for an add-on that asks for administrator rights) waits for the user, unbounded.
    // False when the bound was reached first: the guard ends the process (after the last step,
    // below), and the caller must do nothing more.
    bool teardown_finished() noexcept;
    // A step the end must not skip: taken by the end's guard if it ends the process before the
    // teardown has finished (end_guard::set_last_step). Any thread.
    void set_last_step(std::function<void()> step);
    // Where the end's guard looks for a simulator while a call into a control does not return
    // (end_guard::watch_stuck_calls).
    void watch_stuck_calls(std::function<bool()> simulator_gone);

    // The standard error box for an error caught at a boundary; the program goes on. Once the
    // end has been asked for, the error is only traced: nobody is left to read a box, and its
    // loop would hold the end until someone answered it.
    void show_error(std::exception_ptr e) noexcept;

    // Shows the form and runs the message loop until the end request; returns the exit code.
    // A quit request still queued when the loop stops is taken out, so that a control that
    // runs a loop of its own while the form unloads does not see it.
    int run(form& main_form);

private:
    int run_loop();

    std::wstring exe_path_;
    std::wstring title_;
    std::atomic<bool> end_requested_{false};
    bool loop_ended_ = false;              // GUI thread only
    std::unique_ptr<gui_handoff> handoff_; // made after OLE is up, on the GUI thread
    end_guard* end_guard_ = nullptr;
};

// The title for an exe path: its file name without the last extension.
std::wstring title_from_path(const std::wstring& exe_path);

using main_form_factory = std::function<std::unique_ptr<form>(application&)>;

// The whole program: application, main form, loop. An error that escapes start-up is shown
// in an error box and gives exit code 1; otherwise the loop's exit code (0). Never returns:
// once the main form is gone (its controls closed and released) the process ends right there,
// with OLE still initialised, because a control's own threads may still run in its code. Once
// the end has been asked for, a teardown that does not finish within end_bound_ms is cut short.
[[noreturn]] void run_application(const main_form_factory& create_main_form) noexcept;

} // namespace orva

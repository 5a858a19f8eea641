#pragma once
// The program's application object: the GUI thread's OLE apartment, the exe's path and
// title, the message loop, the end request and the standard error box.
#include "platform/form.h"
#include "platform/gui_handoff.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class application {
public:
    application();  // initialises OLE for this thread (a single-threaded apartment)
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    const std::wstring& exe_path() const noexcept { return exe_path_; }
    // The exe's file name without its extension: the caption of every box.
    const std::wstring& title() const noexcept { return title_; }

    // The end request, from any thread: posts a quit request to the GUI thread and returns at
    // once. The loop ends when it takes it, or, if a nested loop (a control's own) swallowed
    // it, as soon as control comes back to the loop.
    void terminate() noexcept;

    // The standard error box for an error caught at a boundary; the program goes on.
    void show_error(std::exception_ptr e) noexcept;

    // Shows the form and runs the message loop until the end request; returns the exit code.
    int run(form& main_form);

private:
    std::wstring exe_path_;
    std::wstring title_;
    std::atomic<bool> end_requested_{false};
    std::unique_ptr<gui_handoff> handoff_;  // made after OLE is up, on the GUI thread
};

// The title for an exe path: its file name without the last extension.
std::wstring title_from_path(const std::wstring& exe_path);

using main_form_factory = std::function<std::unique_ptr<form>(application&)>;

// The whole program: application, main form, loop. An error that escapes start-up is shown
// in an error box and gives exit code 1; otherwise the loop's exit code (0).
int run_application(const main_form_factory& create_main_form) noexcept;

} // namespace orva

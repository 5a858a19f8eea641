#pragma once
// Room platform/report/: what reaches the user of a failure, the boxes (message_box.h) and where
// an error caught at a boundary goes (this file). Used by the launcher, the setup tool and the
// stand-in control; it stands on platform/trace/ and below.
//
// Where errors caught at a boundary (COM method, window procedure, timer tick) go.
// The application installs the standard error box; until then they go to the debugger.
#include <exception>
#include <functional>

namespace orva {

using error_reporter = std::function<void(std::exception_ptr)>;

// Installs `reporter` and returns the one it replaces.
error_reporter set_error_reporter(error_reporter reporter);

// Never throws: a failing reporter is itself only traced.
void report_error(std::exception_ptr e) noexcept;

} // namespace orva

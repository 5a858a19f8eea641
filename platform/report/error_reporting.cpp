/*
 * Hands errors caught at a boundary to one process-wide reporter, and traces them instead when
 * none is installed or the reporter throws.
 */
#include "platform/report/error_reporting.h"

#include "platform/basics/error.h"
#include "platform/trace/trace.h"

#include <utility>

namespace orva {
namespace {

// Built on first use, so callers never meet it unconstructed; it starts empty, which report_error
// tests for.
error_reporter& current_reporter()
{
    static error_reporter reporter;
    return reporter;
}

void trace_unreported(std::exception_ptr e) noexcept
try {
    trace(L"unreported error", describe_exception(e));
} catch (...) {
}

} // namespace

error_reporter set_error_reporter(error_reporter reporter)
{
    return std::exchange(current_reporter(), std::move(reporter));
}

void report_error(std::exception_ptr e) noexcept
{
    try {
        if (const auto& reporter = current_reporter()) {
            reporter(e);
            return;
        }
    } catch (...) {
    }
    trace_unreported(e);
}

} // namespace orva

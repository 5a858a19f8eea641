// The trace writer replaced by nothing, linked ahead of the platform library, so the bench can
// set a launcher that never reaches the debug channel beside the real one. The launcher's own
// logic is unchanged: it still decides and words every line.
#include "platform/trace/trace.h"

namespace orva {

void trace(std::wstring_view) noexcept
{
}
void trace(std::wstring_view, std::wstring_view) noexcept
{
}
void trace_flush(unsigned) noexcept
{
}
void keep_trace_in_log_file() noexcept
{
}
trace_writer* serve_trace_from_another_thread() noexcept
{
    return nullptr;
}

} // namespace orva

/*
 * Listens on the system debug channel until a deadline or a stop event, keeps the launcher's lines
 * (or all lines on request), and sends each with time and process id to an optional file and to a
 * background printer. Order matters in run_trace: the printer outlives the channel, and the file
 * is opened only once the channel is ours, so that a refused run does not empty an existing file.
 * The closing line sums up only the launcher's own lines.
 */
#include "setup/commands/trace_command.h"
#include "setup/commands/background_printer.h"
#include "setup/commands/usage.h"

#include "platform/trace/debug_channel.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"
#include "platform/basics/unique_handle.h"

#include <cwchar>
#include <optional>
#include <set>

namespace orva::setup {
namespace {

struct trace_options {
    std::wstring file;
    DWORD seconds = 0; // 0: until Ctrl+C
    bool all = false;
};

// Takes whole numbers from 1 to 86400 (24 hours). "90" gives 90; "90s" is refused because parsing
// stops at the "s". Zero is refused since trace_options uses it for "no limit", and a number too
// large for wcstoul comes back as its maximum, which the upper limit turns away.
std::optional<DWORD> seconds_of(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || text[0] == L'-' || value == 0 || value > 24ul * 3600)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

// An option that needs a value but stands last falls through to the final branch and makes the
// whole line invalid. The word after --file is taken as it is, so "--file --all" names a file
// called "--all". When an option is repeated, the last one counts.
std::optional<trace_options> parse(const std::vector<std::wstring>& arguments)
{
    trace_options o;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == L"--all") {
            o.all = true;
        } else if (a == L"--file" && has_value) {
            o.file = arguments[++i];
        } else if (a == L"--seconds" && has_value) {
            const auto seconds = seconds_of(arguments[++i]);
            if (!seconds)
                return std::nullopt;
            o.seconds = *seconds;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Pads with zeros on the left and never shortens: 7 with three digits gives "007". The size is
// compared before subtracting because the difference is unsigned and would wrap for a longer text.
std::wstring two_digits(WORD n, int digits = 2)
{
    auto text = decimal(n);
    return std::wstring(text.size() < size_t(digits) ? digits - text.size() : 0, L'0') + text;
}

std::wstring local_time()
{
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return two_digits(t.wHour) + L':' + two_digits(t.wMinute) + L':' + two_digits(t.wSecond) + L'.' +
           two_digits(t.wMilliseconds, 3);
}

// The prefix has to stand at the very start; a text shorter than the prefix compares as different.
bool is_ours(const std::wstring& text)
{
    return text.compare(0, std::char_traits<wchar_t>::length(trace_prefix), trace_prefix) == 0;
}

// The lines also go to a UTF-8 file, each written as it comes, so that nothing is lost if the
// window is closed.
class trace_file {
public:
    // An empty path makes an object without a file, whose write does nothing, so callers need no
    // test of their own. An existing file is emptied, and others may read it while the trace runs.
    explicit trace_file(const std::wstring& path)
    {
        if (path.empty())
            return;
        file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            throw_win32(::GetLastError(), path);
    }
    trace_file(const trace_file&) = delete;
    trace_file& operator=(const trace_file&) = delete;
    ~trace_file()
    {
        if (file_)
            ::FlushFileBuffers(file_.get());
    }
    void write(const std::wstring& line)
    {
        if (!file_)
            return;
        // A failed write throws and so ends the trace, rather than leaving a file with silent
        // gaps.
        const auto bytes = narrow(line + L"\r\n");
        DWORD written = 0;
        if (!::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            throw_last_error();
    }

private:
    unique_file_handle file_;
};

// A deadline of 0 means none. Otherwise the rest is at most 86400 s, or 86,400,000 ms, which fits
// a DWORD and stays far below INFINITE, so a finite wait cannot turn into an endless one.
DWORD remaining_ms(ULONGLONG deadline)
{
    if (deadline == 0)
        return INFINITE;
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

} // namespace

outcome run_trace(const std::vector<std::wstring>& arguments, HANDLE stop, const report& say)
{
    const auto o = parse(arguments);
    if (!o) {
        say(usage_of(L"trace"));
        return outcome::failed;
    }
    // Declared before the channel, so that the channel is let go before what waits is printed.
    background_printer printer(say);
    std::optional<debug_channel> channel;
    try {
        channel.emplace();
    } catch (const debug_channel_denied&) {
        printer.post(L"another program holds the debug channel and denies this prompt access to it (a "
                     L"debug-output viewer, or an older trace, running as administrator or as another user): close "
                     L"it and try again");
        return channel_taken;
    } catch (const debug_channel_taken&) {
        printer.post(L"another program listens on the debug channel (a debug-output viewer?): close it and try "
                     L"again");
        return channel_taken;
    }
    trace_file file(o->file);
    printer.post(std::wstring(L"listening for the launcher's lines") + (o->all ? L" and every other program's" : L"") +
                 (o->file.empty() ? L"" : L", also written to " + o->file) + L"; start the simulator now. " +
                 (o->seconds ? L"Ends after " + decimal(o->seconds) + L" s or on Ctrl+C." : L"Ctrl+C ends."));
    const ULONGLONG deadline = o->seconds ? ::GetTickCount64() + o->seconds * 1000ull : 0;
    size_t ours = 0;
    std::set<DWORD> launchers;
    // The wait is worked out afresh each round, so a steady stream of lines does not push the end
    // back. Without a deadline it is INFINITE and never 0, and only the stop event leaves the
    // loop.
    for (DWORD wait = remaining_ms(deadline); wait != 0; wait = remaining_ms(deadline)) {
        const auto message = channel->next(wait, stop);
        if (!message) {
            // Coming back without a message need not mean stop. The event is polled without
            // waiting; if it is not set, the loop goes on and the next remaining_ms decides
            // whether time is up.
            if (stop && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                break;
            continue;
        }
        const bool of_ours = is_ours(message->text);
        if (!of_ours && !o->all)
            continue;
        if (of_ours) {
            // Counted even with --all, so the closing line speaks of the launcher alone. Two lines
            // from process 10 and one from process 12 give 3 lines from 2 processes.
            ++ours;
            launchers.insert(message->pid);
        }
        const auto line = local_time() + L" [" + decimal(message->pid) + L"] " + message->text;
        file.write(line); // first: a window closed while its console is frozen loses nothing
        printer.post(line);
    }
    // Released by hand because finish runs before the end of the scope, where the destructor would
    // otherwise do it; the channel should not stay taken while output drains.
    channel.reset();
    printer.post(ours == 0 ? L"no line of the launcher arrived: the simulator never started the launcher (check its "
                             L"entry with ORVALauncherSetup status)"
                           : decimal(static_cast<long long>(ours)) + L" line(s) of the launcher from " +
                                 decimal(static_cast<long long>(launchers.size())) + L" launcher process(es)");
    printer.finish();
    return outcome::done;
}

} // namespace orva::setup

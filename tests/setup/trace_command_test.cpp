// The setup tool's trace command. In this process, with the stop that Ctrl+C sets injected: each
// line it takes is printed and written to its file alike, only the launcher's lines without --all
// and every line with it. As a user runs it, in a console of its own while the real launcher runs
// against the stand-ins: its file and its window hold that run's lines, in order, once each, and
// Ctrl+C pressed in that console ends it cleanly.
#include "platform/trace/debug_channel.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"
#include "platform/basics/unique_handle.h"
#include "setup/commands/trace_command.h"
#include "tests/setup/process_output.h"
#include "tests/support/object_security.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;
using orva::setup::outcome;

bool channel_owned()
{
    const orva::unique_kernel_handle buffer(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER"));
    return static_cast<bool>(buffer);
}

// One line of the trace: local time, the writer's process id, the text.
struct traced_line {
    DWORD pid;
    std::string text;
};
std::optional<traced_line> parsed(const std::string& line)
{
    static const std::regex form(R"(\d\d:\d\d:\d\d\.\d\d\d \[(\d+)\] (.*))");
    std::smatch parts;
    if (!std::regex_match(line, parts, form))
        return std::nullopt;
    return traced_line{static_cast<DWORD>(std::stoul(parts[1])), parts[2]};
}

// The texts that process `pid` wrote, from a trace's lines; every line must have the trace's form.
std::vector<std::string> texts_of(DWORD pid, const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        const auto traced = parsed(line);
        EXPECT_TRUE(traced) << "not a trace line: " << line;
        if (traced && traced->pid == pid)
            texts.push_back(traced->text);
    }
    return texts;
}

bool all_of_the_launcher(const std::vector<std::string>& lines)
{
    const auto prefix = orva::narrow(orva::trace_prefix);
    return std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        const auto traced = parsed(line);
        return traced && traced->text.rfind(prefix, 0) == 0;
    });
}

// The lines between the first said ("listening …") and the last (how many of the launcher's).
std::vector<std::string> traced_part(const std::vector<std::string>& said)
{
    return said.size() < 2 ? std::vector<std::string>() : std::vector<std::string>(said.begin() + 1, said.end() - 1);
}

// run_trace on a thread of its own, stopped through the event that Ctrl+C sets in the tool;
// every line it says kept. With `console` (an event), each line waits until it is set, as a console
// whose window has a selection holds every write.
class trace_in_process {
public:
    explicit trace_in_process(std::vector<std::wstring> arguments, HANDLE console = nullptr)
        : arguments_(std::move(arguments)), console_(console)
    {
        if (!stop_ || !finished_)
            orva::throw_last_error();
        thread_ = std::thread([this] { run(); });
    }
    ~trace_in_process()
    {
        ::SetEvent(stop_.get());
        thread_.join();
    }
    trace_in_process(const trace_in_process&) = delete;
    trace_in_process& operator=(const trace_in_process&) = delete;

    bool wait_until_said(const std::string& part, std::chrono::milliseconds timeout) const
    {
        return eventually(
            [&] {
                const auto lines = said();
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.find(part) != std::string::npos; });
            },
            timeout);
    }
    // Sets the stop; the outcome once the command has ended, nothing if it goes on.
    std::optional<outcome> stop(std::chrono::milliseconds timeout)
    {
        ::SetEvent(stop_.get());
        if (::WaitForSingleObject(finished_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        return result_;
    }
    std::vector<std::string> said() const
    {
        const std::lock_guard lock(lock_);
        return said_;
    }

private:
    void run()
    {
        try {
            result_ = orva::setup::run_trace(arguments_, stop_.get(), [this](const std::wstring& line) {
                ++printing_;
                if (console_)
                    ::WaitForSingleObject(console_, INFINITE);
                const std::lock_guard lock(lock_);
                said_.push_back(orva::narrow(line));
            });
        } catch (...) {
            const std::lock_guard lock(lock_);
            said_.push_back(orva::narrow(orva::describe_exception(std::current_exception())));
        }
        ::SetEvent(finished_.get());
    }

public:
    std::atomic<int> printing_{0}; // lines handed to the console, printed or not

private:
    std::vector<std::wstring> arguments_;
    HANDLE console_;
    orva::unique_kernel_handle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    orva::unique_kernel_handle finished_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    outcome result_ = outcome::failed;
    mutable std::mutex lock_;
    std::vector<std::string> said_;
    std::thread thread_; // last: started once everything else is in place
};

TEST(TraceCommand, PrintsAndKeepsTheLaunchersLinesOrWithAllEveryLine)
{
    const std::wstring written[] = {
        orva::trace_line(L"first"),  L"another program's line\n",
        orva::trace_line(L"second"), L"ORVALauncher:not quite the launcher's\n",
        orva::trace_line(L"last"),
    };
    struct filter_case {
        bool all;
        std::vector<std::string> kept; // of the lines above, without their line break
    };
    const filter_case cases[] = {
        {false, {"ORVALauncher: first", "ORVALauncher: second", "ORVALauncher: last"}},
        {true,
         {"ORVALauncher: first", "another program's line", "ORVALauncher: second",
          "ORVALauncher:not quite the launcher's", "ORVALauncher: last"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all ? "--all" : "without --all");
        temp_folder world(L"trace-tool");
        const auto file = world / L"trace.txt";
        std::vector<std::wstring> arguments = {L"--file", file.wstring()};
        if (c.all)
            arguments.push_back(L"--all");
        // --seconds only bounds a broken stop; the stop ends it long before.
        arguments.insert(arguments.end(), {L"--seconds", L"60"});
        trace_in_process trace(arguments);
        ASSERT_TRUE(trace.wait_until_said("listening", 30s)) << "it did not take the channel";
        for (const auto& line : written)
            ::OutputDebugStringW(line.c_str());
        ASSERT_TRUE(trace.wait_until_said("ORVALauncher: last", 30s)) << "the last line did not arrive";
        ASSERT_EQ(trace.stop(10s), std::optional<outcome>(outcome::done)) << "the stop did not end it";

        const auto said = trace.said();
        const auto in_file = lines_of(read_file(file));
        EXPECT_EQ(traced_part(said), in_file) << "what it printed is not what it kept";
        EXPECT_EQ(texts_of(::GetCurrentProcessId(), in_file), c.kept);
        if (!c.all) {
            EXPECT_TRUE(all_of_the_launcher(in_file)) << read_file(file);
        }
        EXPECT_NE(said.back().find("line(s) of the launcher"), std::string::npos) << said.back();
        EXPECT_FALSE(channel_owned()) << "the channel was not released";
    }
}

// Ctrl+C in the console of process `pid`, pressed by a helper that attaches to it.
bool press_ctrl_c(DWORD pid)
{
    child_process presser(bin_folder() / L"console_helper.exe", L"press " + std::to_wstring(pid), {}, nullptr,
                          DETACHED_PROCESS);
    return presser.wait(30s) == std::optional<DWORD>(0);
}

TEST(TraceCommand, AGoodStartsLinesInOrderOnceEachAndCtrlCEndsIt)
{
    const registered_stand_in_control control;
    temp_folder world(L"trace-tool");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const auto trace_file = world / L"orva-trace.txt";
    // A console of its own, as from a prompt; no --seconds: only Ctrl+C ends it.
    tool_process tool(world, L"trace --file \"" + trace_file.wstring() + L"\"", CREATE_NEW_CONSOLE);
    ASSERT_TRUE(eventually(channel_owned, 60s)) << "the tool did not take the debug channel";

    const launcher_install install(world / L"Add On");
    auto launcher = install.start();
    ASSERT_EQ(launcher.wait(60s), std::optional<DWORD>(0)); // within the test's CTest timeout (90 s)
    ASSERT_TRUE(eventually([&] { return read_file(trace_file).find("ORVALauncher: exit code 0") != std::string::npos; }, 30s))
        << read_file(trace_file);
    ASSERT_TRUE(eventually([&] { return !install.addon_starts().empty(); }, 10s));
    ASSERT_TRUE(press_ctrl_c(tool.process().id())) << "Ctrl+C could not be sent to the tool's console";
    EXPECT_EQ(tool.process().wait(10s), std::optional<DWORD>(0)) << "Ctrl+C did not end it";

    const auto folder = orva::narrow(install.folder().wstring()) + "\\";
    const auto addon_pid = install.addon_starts().front().at("pid");
    const std::vector<std::string> expected = {
        "ORVALauncher: started: version 2.0.2.25, " + std::string(sizeof(void*) == 4 ? "x86" : "x64") +
            " build, folder " + folder,
        "ORVALauncher: simulator found: prepar3d.exe (process " + std::to_string(simulator.process().id()) + ")",
        "ORVALauncher: Open(\"2\", 0) returned true",
        "ORVALauncher: OnOpened: connected to \"Stand-in Simulator\"",
        "ORVALauncher: SubscribeSystemEvent(333, \"Sim\") returned true",
        "ORVALauncher: Sim = 0 (group 0, id 333, data 0): waiting for Sim = 1",
        "ORVALauncher: Sim = 1 (group 0, id 333, data 1): the simulation runs",
        "ORVALauncher: add-on started: " + folder + "ORVA.exe (process " + addon_pid + ")",
        "ORVALauncher: ending: the add-on was started",
        "ORVALauncher: exit code 0",
    };
    const auto in_file = lines_of(read_file(trace_file));
    EXPECT_EQ(texts_of(launcher.id(), in_file), expected);
    EXPECT_TRUE(all_of_the_launcher(in_file)) << read_file(trace_file);
    const auto output = lines_of(tool.output());
    EXPECT_EQ(traced_part(output), in_file) << "what it printed is not what it kept";
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), "10 line(s) of the launcher from 1 launcher process(es)") << tool.output();
    EXPECT_FALSE(channel_owned()) << "the channel was not released";
}

TEST(TraceCommand, SaysSoWhenNothingOfTheLaunchersArrives)
{
    temp_folder world(L"trace-tool");
    tool_process tool(world, L"trace --seconds 1");
    EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(0));
    const auto lines = lines_of(tool.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("the simulator never started the launcher"), std::string::npos) << tool.output();
}

TEST(TraceCommand, AnotherListenerIsOneLineAndExitCode3)
{
    const orva::debug_channel other;
    temp_folder world(L"trace-tool");
    tool_process tool(world, L"trace --seconds 1");
    EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(3));
    const auto lines = lines_of(tool.output());
    ASSERT_EQ(lines.size(), 1u) << tool.output();
    EXPECT_NE(lines.front().find("another program listens on the debug channel"), std::string::npos);
}

TEST(TraceCommand, WrongUsageIsExitCode1)
{
    temp_folder world(L"trace-tool");
    for (const wchar_t* arguments : {L"trace --seconds", L"trace --seconds 0", L"trace --seconds x", L"trace --loud"}) {
        tool_process tool(world, arguments);
        EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(1)) << orva::narrow(arguments);
    }
}

// Every process of the user, at any level, may write to a channel that trace listens on: its
// objects grant the user what writers and the listener need, no one else anything, and carry a
// low label, as debug-output viewers give them. Wine runs every process at one level, so the
// security is read back as made, beside an object of each kind made with default security: were
// that read back the same, the comparison could not fail.
TEST(TraceCommand, EveryProcessOfTheUserMayWriteToTheChannelAtAnyLevel)
{
    struct object_case {
        const char* name;
        DWORD granted;
        orva::test::object_security security;
        orva::test::object_security by_default;
    };
    const std::wstring control_name = L"orva default security " + std::to_wstring(::GetCurrentProcessId());
    const orva::unique_kernel_handle default_mapping(::CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (control_name + L" mapping").c_str()));
    const orva::unique_kernel_handle default_event(
        ::CreateEventW(nullptr, FALSE, FALSE, (control_name + L" event").c_str()));
    ASSERT_TRUE(default_mapping && default_event) << ::GetLastError();
    const auto mapping_by_default = orva::test::security_of(default_mapping.get());
    const auto event_by_default = orva::test::security_of(default_event.get());
    object_case cases[] = {
        {"DBWIN_BUFFER", SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_QUERY | READ_CONTROL, {}, mapping_by_default},
        {"DBWIN_BUFFER_READY", SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL, {}, event_by_default},
        {"DBWIN_DATA_READY", SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL, {}, event_by_default},
    };
    {
        // Read while the channel is owned, checked once it is let go: a failure's text must not
        // wait on a channel nobody reads.
        const orva::debug_channel channel;
        cases[0].security = orva::test::security_of(
            orva::unique_kernel_handle(::OpenFileMappingW(READ_CONTROL, FALSE, L"DBWIN_BUFFER")).get());
        cases[1].security = orva::test::security_of(
            orva::unique_kernel_handle(::OpenEventW(READ_CONTROL, FALSE, L"DBWIN_BUFFER_READY")).get());
        cases[2].security = orva::test::security_of(
            orva::unique_kernel_handle(::OpenEventW(READ_CONTROL, FALSE, L"DBWIN_DATA_READY")).get());
    }
    using orva::test::ace_view;
    const std::string user = orva::test::token_user_text();
    const std::vector<ace_view> low_label = {{SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP,
                                              orva::test::label_text(SECURITY_MANDATORY_LOW_RID)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.security.read) << c.security.failure;
        EXPECT_TRUE(c.security.has_dacl);
        EXPECT_EQ(c.security.dacl, (std::vector<ace_view>{{ACCESS_ALLOWED_ACE_TYPE, c.granted, user}}));
        EXPECT_EQ(c.security.label, low_label);
        ASSERT_TRUE(c.by_default.read) << c.by_default.failure;
        EXPECT_NE(c.by_default.dacl, c.security.dacl) << "default security reads back as the channel's DACL";
        EXPECT_NE(c.by_default.label, c.security.label) << "default security reads back as the channel's label";
    }
}

// A channel whose objects a program made that lets this one in nowhere (a viewer, or an older
// trace, in an elevated prompt): it cannot listen, and says what to do instead of hearing nothing.
TEST(TraceCommand, AChannelThatDeniesThisPromptIsOneLineAndExitCode3)
{
    orva::test::nothing_granted security;
    const orva::unique_kernel_handle other(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER"));
    ASSERT_TRUE(other) << ::GetLastError();

    std::vector<std::string> said;
    const auto result = orva::setup::run_trace({L"--seconds", L"1"}, nullptr,
                                               [&](const std::wstring& line) { said.push_back(orva::narrow(line)); });
    EXPECT_EQ(result, orva::setup::channel_taken);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said.front().find("denies this prompt access to it"), std::string::npos) << said.front();
    EXPECT_NE(said.front().find("close it and try again"), std::string::npos) << said.front();
}

// The launcher's side of the channel, as OutputDebugString does it, but with a bound on the wait
// for "buffer ready": false when the listener did not take the previous line in `ms`.
bool write_as_the_launcher(const std::string& text, DWORD ms)
{
    const orva::unique_kernel_handle buffer_ready(::OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY"));
    const orva::unique_kernel_handle data_ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"DBWIN_DATA_READY"));
    const orva::unique_kernel_handle buffer(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DBWIN_BUFFER"));
    if (!buffer_ready || !data_ready || !buffer || ::WaitForSingleObject(buffer_ready.get(), ms) != WAIT_OBJECT_0)
        return false;
    const orva::unique_mapped_view view(::MapViewOfFile(buffer.get(), FILE_MAP_WRITE, 0, 0, 4096));
    if (!view)
        return false;
    const DWORD pid = ::GetCurrentProcessId();
    std::memcpy(view.get(), &pid, sizeof(pid));
    std::memcpy(static_cast<char*>(view.get()) + sizeof(pid), text.c_str(), text.size() + 1);
    return ::SetEvent(data_ready.get()) != FALSE;
}

// A console that takes no line (a selection in its window) holds no writer: the command takes
// each line off the channel and tells writers "ready" at once; the console gets the lines in
// order once it takes them again.
TEST(TraceCommand, AConsoleThatTakesNoLineHoldsNoWriter)
{
    const orva::unique_kernel_handle console(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    trace_in_process trace({L"--seconds", L"60"}, console.get());
    // Whatever happens, the console takes lines again before the command is stopped.
    struct set_at_exit {
        HANDLE event;
        ~set_at_exit() { ::SetEvent(event); }
    } const console_freed{console.get()};
    ASSERT_TRUE(eventually([&] { return trace.printing_ > 0; }, 30s)) << "it did not take the channel";
    std::vector<std::string> written;
    for (int i = 1; i <= 20; ++i) {
        written.push_back("ORVALauncher: line " + std::to_string(i));
        // Far below OutputDebugString's own 10 s, far above a listener that reads at once.
        ASSERT_TRUE(write_as_the_launcher(written.back() + "\n", 5000)) << "line " << i << " was held";
    }
    EXPECT_EQ(trace.printing_, 1) << "the console took more than the first line";
    ::SetEvent(console.get());
    ASSERT_TRUE(trace.wait_until_said("ORVALauncher: line 20", 30s));
    ASSERT_EQ(trace.stop(10s), std::optional<outcome>(outcome::done));
    const auto said = trace.said();
    EXPECT_EQ(texts_of(::GetCurrentProcessId(), traced_part(said)), written);
    EXPECT_EQ(said.back(), "20 line(s) of the launcher from 1 launcher process(es)");
}

} // namespace

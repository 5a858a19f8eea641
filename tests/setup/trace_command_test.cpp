// The setup tool's trace command as a user runs it: the tool listens while the real launcher runs
// against the stand-ins, and its file must hold that run's lines, in order, once each.
#include "platform/debug_channel.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

// The tool, its output going to a file of the test's own.
class tool_run {
public:
    tool_run(const temp_folder& world, const std::wstring& arguments)
        : output_path_(world / L"tool-output.txt"), output_(open_output(output_path_)),
          process_(bin_folder() / L"ORVALauncherSetup.exe", arguments, world.path(), output_.get(),
                   CREATE_NEW_PROCESS_GROUP)
    {
    }
    child_process& process() noexcept { return process_; }
    std::string output() const { return read_file(output_path_); }

private:
    static orva::unique_file_handle open_output(const fs::path& path)
    {
        SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
        orva::unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            orva::throw_last_error();
        return file;
    }
    fs::path output_path_;
    orva::unique_file_handle output_;
    child_process process_;
};

bool channel_owned()
{
    const orva::unique_kernel_handle buffer(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER"));
    return static_cast<bool>(buffer);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(TraceCommand, TheFileHoldsTheGoodStartsLinesInOrderOnceEach)
{
    const registered_stand_in_control control;
    temp_folder world(L"trace-tool");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; wait 500; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const auto trace_file = world / L"orva-trace.txt";
    // The tool shares a console with the test, so that Ctrl+Break can reach it.
    ::AllocConsole();
    tool_run tool(world, L"trace --file \"" + trace_file.wstring() + L"\" --seconds 90");
    ASSERT_TRUE(eventually(channel_owned, 60s)) << "the tool did not take the debug channel";

    const launcher_install install(world / L"Add On");
    auto launcher = install.start();
    ASSERT_EQ(launcher.wait(120s), std::optional<DWORD>(0));
    ASSERT_TRUE(eventually([&] { return read_file(trace_file).find("ORVALauncher: exit code 0") != std::string::npos; },
                           30s))
        << read_file(trace_file);
    ASSERT_TRUE(eventually([&] { return !install.addon_starts().empty(); }, 10s));
    // Ctrl+Break ends it as Ctrl+C would: cleanly, with its closing line. Where the console
    // cannot deliver it (Wine gives a process started without a terminal no console), it ends
    // after its --seconds the same way.
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, tool.process().id());
    EXPECT_EQ(tool.process().wait(150s), std::optional<DWORD>(0));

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
    // Each line: local time, the writer's process id, the text.
    const std::regex line_form(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) \[(\d+)\] (.*))");
    std::vector<std::string> launchers_lines;
    for (const auto& line : lines_of(read_file(trace_file))) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, line_form)) << line;
        if (parts[5] == std::to_string(launcher.id()))
            launchers_lines.push_back(parts[6]);
    }
    EXPECT_EQ(launchers_lines, expected);
    const auto output = tool.output();
    EXPECT_NE(output.find("10 line(s) of the launcher from 1 launcher process(es)"), std::string::npos) << output;
    EXPECT_FALSE(channel_owned()) << "the channel was not released";
}

TEST(TraceCommand, SaysSoWhenNothingOfTheLaunchersArrives)
{
    temp_folder world(L"trace-tool");
    tool_run tool(world, L"trace --seconds 1");
    EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(0));
    const auto lines = lines_of(tool.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("the simulator never started the launcher"), std::string::npos) << tool.output();
}

TEST(TraceCommand, AnotherListenerIsOneLineAndExitCode3)
{
    const orva::debug_channel other;
    temp_folder world(L"trace-tool");
    tool_run tool(world, L"trace --seconds 1");
    EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(3));
    const auto lines = lines_of(tool.output());
    ASSERT_EQ(lines.size(), 1u) << tool.output();
    EXPECT_NE(lines.front().find("another program listens on the debug channel"), std::string::npos);
}

TEST(TraceCommand, WrongUsageIsExitCode1)
{
    temp_folder world(L"trace-tool");
    for (const wchar_t* arguments : {L"trace --seconds", L"trace --seconds 0", L"trace --seconds x", L"trace --loud"}) {
        tool_run tool(world, arguments);
        EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(1)) << orva::narrow(arguments);
    }
}

} // namespace

// status through the tool itself, as a user runs it: its user: and warning lines come first, and
// the launcher's last sessions are read from the log's two files (a session turned over between
// them told whole), escaped on their way to the output.
#include "platform/trace/log_format.h"
#include "tests/setup/process_output.h"
#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lines of one launcher session of process `pid` at 08:41:`second`.
std::string session_start(unsigned pid, int second)
{
    return "2026-12-18 08:41:0" + std::to_string(second) + ".100 " + std::to_string(pid) +
           " started: version 1.4.0, x86 build, folder C:\\ORVA\r\n2026-12-18 08:41:0" + std::to_string(second) +
           ".200 " + std::to_string(pid) + " simulator found: pre\x1b[2Jpar3d.exe (process 32)\r\n";
}

TEST(LauncherSessions, TheToolTellsThemAcrossTheTurnedOverLogWithItsUserFirst)
{
    orva::test::temp_folder world(L"status tool");
    const auto local = world / L"Local";
    fs::create_directories(local / orva::log_folder_name);
    // Process 5's session began in the file the launcher turned over and ended in the new one.
    std::ofstream(local / orva::log_folder_name / orva::earlier_log_file_name, std::ios::binary)
        << session_start(4, 1) + "2026-12-18 08:41:01.300 4 ending: the simulator has gone\r\n" + session_start(5, 2);
    std::ofstream(local / orva::log_folder_name / orva::log_file_name, std::ios::binary)
        << "2026-12-18 08:41:02.300 5 Sim = 1 (group 0, event 333, data 1): the simulation runs\n"
           "2026-12-18 08:41:02.800 5 add-on started: C:\\ORVA\\ORVA.exe (process 99)\n"
           "2026-12-18 08:41:02.900 5 ending: the add-on was started\n";
    const orva::test::scoped_environment_variable local_app_data(L"LOCALAPPDATA", local.wstring());

    orva::test::tool_process tool(world, L"status");
    ASSERT_TRUE(tool.process().wait(60s)) << tool.output();
    const auto output = tool.output();
    const auto lines = orva::test::lines_of(output);
    ASSERT_FALSE(lines.empty());
    // Wine's token always says elevated: the warning stands before the user's line.
    const auto user =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("user: ", 0) == 0; });
    ASSERT_NE(user, lines.end()) << output;
    EXPECT_NE(std::find_if(lines.begin(), user,
                           [](const std::string& l) { return l.rfind("warning: running elevated", 0) == 0; }),
              user)
        << output;
    EXPECT_NE(user->find("(whose simulator files are read)"), std::string::npos) << output;

    const auto heading = std::find(lines.begin(), lines.end(),
                                   "last sessions of the launcher, newest first (from " +
                                       (local / orva::log_folder_name / orva::log_file_name).string() + "):");
    ASSERT_NE(heading, lines.end()) << output;
    ASSERT_GE(lines.end() - heading, 5) << output;
    EXPECT_EQ(heading[1], "  2026-12-18 08:41:02: launcher in C:\\ORVA (process 5), simulator pre\\x1B[2Jpar3d.exe");
    EXPECT_EQ(heading[2].rfind("    ORVA started 0.5 s after the flight began.", 0), 0u) << output;
    EXPECT_EQ(heading[3], "  2026-12-18 08:41:01: launcher in C:\\ORVA (process 4), simulator pre\\x1B[2Jpar3d.exe");
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "an escape sequence reached the output";
}

} // namespace

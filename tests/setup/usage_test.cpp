// The tool's command line: --help and its spellings list every command, one line each, and end
// well; a command the tool does not know gets the same list and exit code 2.
#include "tests/setup/process_output.h"

#include "platform/basics/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

// Each command with its options, as a user types it.
const char* const command_lines[] = {
    "status",
    "register [--launcher <path>] [--dry-run]",
    "unregister [--dry-run]",
    "trace [--file <file>] [--seconds <n>] [--all]",
};

struct usage_case {
    const wchar_t* arguments;
    DWORD exit_code;
};
const usage_case usage_cases[] = {
    {L"--help", 0},           {L"-h", 0}, {L"/?", 0}, {L"install", 2}, {L"--status", 2},
    {L"register --force", 1}, // a command's own wrong options: wrong usage, as documented
};

TEST(ToolUsage, ListsEveryCommandOnALineOfItsOwn)
{
    temp_folder world(L"usage");
    for (const auto& c : usage_cases) {
        SCOPED_TRACE(orva::narrow(c.arguments));
        tool_process tool(world, c.arguments);
        EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(c.exit_code));
        const auto lines = lines_of(tool.output());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind("usage: ORVALauncherSetup ", 0), 0u) << tool.output();
        ASSERT_EQ(lines.size(), 1 + std::size(command_lines) + 1) << tool.output();
        EXPECT_NE(lines.back().find("4 a change could not be taken back"), std::string::npos) << tool.output();
        for (const std::string command : command_lines) {
            const auto listed = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind("  " + command + " ", 0) == 0 && line.size() > command.size() + 3;
            });
            EXPECT_EQ(listed, 1) << command << "\n" << tool.output();
        }
    }
}

} // namespace

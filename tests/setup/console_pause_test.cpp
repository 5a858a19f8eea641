// A double-clicked tool runs in a console window of its own, which closes when the tool ends: it
// shows its status and waits for Enter. Started from a prompt or an installer, it does not wait.
// (Wine 8 does not answer for a new console as Windows does, so only the second half is tested.)
#include "platform/error.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

TEST(DoubleClickedTool, FromAPromptItDoesNotWait)
{
    temp_folder world(L"prompt");
    const auto output_path = world / L"output.txt";
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    const orva::unique_file_handle output(::CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(output);
    // Without arguments, sharing its parent's console (or none), as from a prompt or an installer.
    child_process tool(bin_folder() / L"ORVALauncherSetup.exe", L"", {}, output.get());
    EXPECT_EQ(tool.wait(60s), std::optional<DWORD>(1));
    const auto said = read_file(output_path);
    EXPECT_EQ(said.find("Press Enter"), std::string::npos) << said;
    EXPECT_NE(said.find("usage:"), std::string::npos) << said;
}

} // namespace

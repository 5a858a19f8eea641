#pragma once
// The setup tool's commands run in-process for a test: against the test's own user folders, with
// the tool beside them, every line it says kept.
#include "setup/commands/com_apartment.h"
#include "setup/commands/setup_commands.h"

#include "platform/basics/text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace orva::test {

// Writes `bytes` as the whole of `file`, making its folder first.
inline void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A simulator's exe.xml with another add-on's entry and none of ours.
inline constexpr char plain_exe_xml[] = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
                                        "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
                                        "  <Launch.Addon>\r\n"
                                        "    <Name>Weather</Name>\r\n"
                                        "    <Path>C:\\Weather\\weather.exe</Path>\r\n"
                                        "  </Launch.Addon>\r\n"
                                        "</SimBase.Document>\r\n";

// The same with our entry after the other add-on's, as an earlier register left it.
inline std::string exe_xml_with_ours(std::string_view launcher_path)
{
    return "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
           "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
           "  <Launch.Addon>\r\n"
           "    <Name>Weather</Name>\r\n"
           "    <Path>C:\\Weather\\weather.exe</Path>\r\n"
           "  </Launch.Addon>\r\n"
           "  <Launch.Addon>\r\n"
           "    <Name>ORVA</Name>\r\n"
           "    <Disabled>False</Disabled>\r\n"
           "    <ManualLoad>False</ManualLoad>\r\n"
           "    <Path>" +
           std::string(launcher_path) +
           "</Path>\r\n"
           "  </Launch.Addon>\r\n"
           "</SimBase.Document>\r\n";
}

inline setup::outcome run_tool(const std::vector<std::wstring>& arguments, const setup::user_folders& folders,
                               const std::filesystem::path& tool_folder, std::vector<std::wstring>& said,
                               const setup::file_system& files = setup::system_files())
{
    said.clear();
    return setup::run_setup(
        arguments, folders, tool_folder.wstring() + L"\\", [&said](const std::wstring& line) { said.push_back(line); },
        files);
}

// The lines, in UTF-8, one a line: what a failing check prints.
inline std::string lines_text(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += narrow(line) + "\n";
    return text;
}

// A user profile of the test's own (AppData and Documents in a temporary folder) and the tool's
// folder, in a COM apartment; `run` keeps every line the tool says, and writes through `files`,
// which a test may break or watch.
class tool_profile_test : public ::testing::Test {
protected:
    explicit tool_profile_test(std::wstring_view hint) : world(hint) {}
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(com.hr); }
    setup::outcome run(const std::vector<std::wstring>& arguments)
    {
        return run_tool(arguments, folders, tool, said, files);
    }
    std::string said_text() const { return lines_text(said); }

    setup::com_apartment com;
    temp_folder world;
    setup::user_folders folders{world / L"AppData", world / L"Documents"};
    std::filesystem::path tool = world / L"Tool";
    std::vector<std::wstring> said;
    setup::file_system files = setup::system_files();
};

} // namespace orva::test

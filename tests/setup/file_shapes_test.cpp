// Files shaped as editors and crashes leave them: line ends of every kind (CR alone, LF, CRLF, and
// mixed), and a file padded with NUL bytes after its root.
#include "setup/commands/setup_commands.h"

#include "setup/commands/com_apartment.h"

#include "platform/basics/text.h"
#include "tests/setup/tool_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::read_file;

using orva::test::write_bytes;

const char* const lines[] = {
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>",
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">",
    "  <Launch.Addon>",
    "    <Name>Weather</Name>",
    "    <Path>C:\\Weather\\weather.exe</Path>",
    "  </Launch.Addon>",
    "</SimBase.Document>",
};
constexpr size_t root_end_line = 6;

// The file's lines, each ended as given.
std::string file_with(const std::vector<const char*>& eols)
{
    std::string bytes;
    for (size_t i = 0; i < std::size(lines); ++i)
        bytes += std::string(lines[i]) + eols[i];
    return bytes;
}

// The same with our entry on lines of its own before the root's end tag, ended by `eol`.
std::string file_with_ours(const std::vector<const char*>& eols, const std::string& eol, const std::string& path)
{
    std::string bytes;
    for (size_t i = 0; i < std::size(lines); ++i) {
        if (i == root_end_line)
            bytes += "  <Launch.Addon>" + eol + "    <Name>ORVA</Name>" + eol + "    <Disabled>False</Disabled>" + eol +
                     "    <ManualLoad>False</ManualLoad>" + eol + "    <Path>" + path + "</Path>" + eol +
                     "  </Launch.Addon>" + eol;
        bytes += std::string(lines[i]) + eols[i];
    }
    return bytes;
}

class FileShapes : public orva::test::tool_profile_test {
protected:
    FileShapes() : tool_profile_test(L"shapes") {}
    fs::path exe_xml = folders.app_data / L"Microsoft\\FSX\\exe.xml";
};

// Our entry takes the line end of the lines around it: the file's own, or in a file of mixed line
// ends the one its last lines use. Updating and removing it keep every other byte.
TEST_F(FileShapes, OurEntryKeepsTheFilesLineEnds)
{
    struct line_end_case {
        const char* name;
        std::vector<const char*> eols; // one a line
        const char* entry_eol;
    };
    const line_end_case cases[] = {
        {"CR alone", {"\r", "\r", "\r", "\r", "\r", "\r", "\r"}, "\r"},
        {"LF", {"\n", "\n", "\n", "\n", "\n", "\n", "\n"}, "\n"},
        {"CRLF", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}, "\r\n"},
        {"CRLF above, LF below", {"\r\n", "\r\n", "\n", "\n", "\n", "\n", "\n"}, "\n"},
        {"LF above, CR below", {"\n", "\n", "\r", "\r", "\r", "\r", "\r"}, "\r"},
        {"CR alone, none at the end", {"\r", "\r", "\r", "\r", "\r", "\r", ""}, "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = file_with(c.eols);
        write_bytes(exe_xml, original);
        ASSERT_EQ(run({L"register", L"--launcher", L"C:\\A\\ORVALauncher.exe"}), outcome::done) << said_text();
        EXPECT_EQ(read_file(exe_xml), file_with_ours(c.eols, c.entry_eol, "C:\\A\\ORVALauncher.exe"));
        ASSERT_EQ(run({L"register", L"--launcher", L"C:\\B\\ORVALauncher.exe"}), outcome::done) << said_text();
        EXPECT_EQ(read_file(exe_xml), file_with_ours(c.eols, c.entry_eol, "C:\\B\\ORVALauncher.exe"));
        ASSERT_EQ(run({L"unregister"}), outcome::done) << said_text();
        EXPECT_EQ(read_file(exe_xml), original);
        fs::remove_all(exe_xml.parent_path());
    }
}

// What a crash leaves: the document, then NUL bytes. No simulator reads it; the tool says why, and
// status and register agree.
TEST_F(FileShapes, AFilePaddedWithNulBytesIsRefusedWithItsReason)
{
    const auto text = file_with({"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"});
    std::string utf16 = "\xFF\xFE";
    for (const wchar_t unit : orva::widen(text))
        utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    utf16.replace(utf16.find("W\0i\0n\0d\0o\0w\0s\0-\0001\0002\0005\0002\0", 0, 24), 24,
                  std::string("U\0T\0F\0-\0\x31\0\x36\0", 12));
    struct padded_case {
        const char* name;
        std::string bytes;
    };
    const padded_case cases[] = {
        {"Windows-1252", text + std::string(512, '\0')},
        {"UTF-16", utf16 + std::string(512, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(exe_xml, c.bytes);
        for (const wchar_t* command : {L"status", L"register", L"unregister"}) {
            SCOPED_TRACE(orva::narrow(command));
            EXPECT_EQ(run({command}), outcome::not_well_formed) << said_text();
            EXPECT_NE(said_text().find("ends in NUL bytes after the document; left untouched"), std::string::npos)
                << said_text();
            EXPECT_EQ(read_file(exe_xml), c.bytes);
        }
    }
}

} // namespace

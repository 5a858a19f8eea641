// The setup tool's commands against a corpus of simulator files, each placed as a simulator's
// exe.xml in a user profile of the test's own. Untouched files are compared byte for byte;
// changed ones must equal them once our entries' lines are taken out of both.
#include "setup/setup_commands.h"

#include "setup/com_apartment.h"

#include "platform/error.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "tests/setup/tool_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::read_file;

std::string fixture(const char* name)
{
    return read_file(orva::test::bin_folder() / L"setup_fixtures" / name);
}

void write_bytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> lines_of(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = bytes.find('\n'); at != std::string::npos; start = at + 1, at = bytes.find('\n', start))
        lines.push_back(bytes.substr(start, at + 1 - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

// Lines inside <Launch.Addon> … </Launch.Addon> blocks named ORVA: found independently of the
// tool, by looking at the text.
std::set<size_t> our_lines(const std::vector<std::string>& lines)
{
    std::set<size_t> ours;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("<Launch.Addon>") == std::string::npos)
            continue;
        size_t end = i;
        while (end < lines.size() && lines[end].find("</Launch.Addon>") == std::string::npos)
            ++end;
        bool named_ours = false;
        for (size_t j = i; j <= end && j < lines.size(); ++j)
            named_ours = named_ours || lines[j].find("<Name>ORVA</Name>") != std::string::npos;
        for (size_t j = i; named_ours && j <= end && j < lines.size(); ++j)
            ours.insert(j);
    }
    return ours;
}

// Everything but our entries' lines must be the same bytes in the same order: the diff between
// the two files shows only our entry.
std::string without_our_lines(const std::string& bytes)
{
    const auto lines = lines_of(bytes);
    const auto ours = our_lines(lines);
    std::string rest;
    for (size_t i = 0; i < lines.size(); ++i)
        rest += ours.count(i) ? "" : lines[i];
    return rest;
}

void expect_diff_only_in_our_entry(const std::string& before, const std::string& after)
{
    EXPECT_EQ(without_our_lines(after), without_our_lines(before));
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A user profile with FSX installed and the given exe.xml (none when empty).
class SetupCommands : public ::testing::Test {
protected:
    orva::setup::com_apartment com;  // MSXML is a COM server, as in the tool's main thread
    orva::test::temp_folder world{L"setup"};
    orva::setup::user_folders folders{world / L"AppData", world / L"Documents"};
    fs::path tool = world / L"Tool";
    fs::path exe_xml = folders.app_data / L"Microsoft\\FSX\\exe.xml";
    std::vector<std::wstring> said;

    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(com.hr);
        fs::create_directories(exe_xml.parent_path());
        write_bytes(tool / L"ORVALauncher.exe", "MZ");
    }
    // A corpus file as FSX's exe.xml, alone in its folder; returns its bytes.
    std::string place(const char* name)
    {
        fs::remove_all(exe_xml.parent_path());
        auto bytes = fixture(name);
        write_bytes(exe_xml, bytes);
        return bytes;
    }
    outcome run(std::vector<std::wstring> arguments) { return orva::test::run_tool(arguments, folders, tool, said); }
    std::string said_text() const { return orva::test::lines_text(said); }
    std::string listing() const
    {
        std::string names;
        for (const auto& item : fs::directory_iterator(exe_xml.parent_path()))
            names += orva::narrow(item.path().filename().wstring()) + " ";
        return names;
    }
    size_t backups() const
    {
        size_t n = 0;
        for (const auto& item : fs::directory_iterator(exe_xml.parent_path()))
            n += item.path().extension() == L".bak";
        return n;
    }
    // ASCII (the test's temporary folder), so the same bytes in every encoding of the corpus.
    std::string launcher_path() const { return orva::narrow((tool / L"ORVALauncher.exe").wstring()); }
};

struct corpus_file {
    const char* name;
    outcome parsed;        // done, or not_well_formed
    size_t ours = 0;       // our entries in it
};
const corpus_file corpus[] = {
    {"cp1252_comments.xml", outcome::done},
    {"utf8_bom_lf.xml", outcome::done},
    {"utf8_no_bom.xml", outcome::done},
    {"twenty_entries_tabs.xml", outcome::done},
    {"ours_once.xml", outcome::done, 1},
    {"ours_twice.xml", outcome::done, 2},
    {"ours_disabled.xml", outcome::done, 1},
    {"no_root.xml", outcome::not_well_formed},
    {"unclosed_element.xml", outcome::not_well_formed},
    {"bad_comment.xml", outcome::not_well_formed},
    {"lying_declaration.xml", outcome::not_well_formed},
    {"truncated.xml", outcome::not_well_formed},
};

// A file that is not well-formed is named with its position (or "position unknown", where the
// parser gives none) and left byte for byte, with no backup.
void expect_refused(const std::string& said, const std::string& before, const std::string& after)
{
    EXPECT_EQ(after, before);
    EXPECT_NE(said.find("not well-formed ("), std::string::npos) << said;
    EXPECT_TRUE(said.find("position unknown") != std::string::npos || said.find(", column ") != std::string::npos)
        << said;
}

TEST_F(SetupCommands, RegisterLeavesOneEntryOfOursAndNothingElseChanged)
{
    for (const auto& c : corpus) {
        SCOPED_TRACE(c.name);
        const auto before = place(c.name);
        EXPECT_EQ(run({L"register"}), c.parsed) << said_text();
        const auto after = read_file(exe_xml);
        if (c.parsed != outcome::done) {
            expect_refused(said_text(), before, after);
            EXPECT_EQ(backups(), 0u) << listing();
            continue;
        }
        EXPECT_EQ(count_of(after, "<Name>ORVA</Name>"), 1u);
        EXPECT_EQ(count_of(after, "<Path>" + launcher_path() + "</Path>"), 1u) << after;
        expect_diff_only_in_our_entry(before, after);
        EXPECT_EQ(run({L"register"}), outcome::done);
        EXPECT_EQ(read_file(exe_xml), after) << "a second register must change nothing";
        if (c.ours == 0) {
            EXPECT_EQ(run({L"unregister"}), outcome::done);
            EXPECT_EQ(read_file(exe_xml), before) << "unregister after register must give the original back";
        }
    }
}

TEST_F(SetupCommands, UnregisterRemovesOnlyOurEntries)
{
    for (const auto& c : corpus) {
        SCOPED_TRACE(c.name);
        const auto before = place(c.name);
        EXPECT_EQ(run({L"unregister"}), c.parsed) << said_text();
        const auto after = read_file(exe_xml);
        if (c.parsed != outcome::done)
            expect_refused(said_text(), before, after);
        else if (c.ours == 0)
            EXPECT_EQ(after, before);
        else
            expect_diff_only_in_our_entry(before, after);
        EXPECT_EQ(count_of(after, "<Name>ORVA</Name>"), c.parsed == outcome::done ? 0u : count_of(before, "<Name>ORVA</Name>"));
        EXPECT_EQ(backups(), c.ours == 0 || c.parsed != outcome::done ? 0u : 1u);
    }
}

TEST_F(SetupCommands, StatusSaysWhatOurEntryIsLike)
{
    const std::pair<const char*, const char*> expected[] = {
        {"cp1252_comments.xml", "our entry: absent"},
        {"ours_once.xml", "our entry: present once, enabled, loaded at start, launcher missing: C:\\Old Place\\ORVALauncher.exe"},
        {"ours_twice.xml", "our entry: present 2 times, enabled"},
        {"ours_disabled.xml", "our entry: present once, disabled"},
        {"truncated.xml", "not well-formed ("},
    };
    for (const auto& [name, line] : expected) {
        SCOPED_TRACE(name);
        const auto before = place(name);
        run({L"status"});
        EXPECT_NE(said_text().find(line), std::string::npos) << said_text();
        EXPECT_NE(said_text().find("FSX: " + orva::narrow(exe_xml.wstring())), std::string::npos) << said_text();
        EXPECT_EQ(read_file(exe_xml), before);
    }
}

// Each refusal leaves the file as it was and says why; the exit code tells which kind it was.
TEST_F(SetupCommands, FilesThatCannotBeChangedSafelyAreLeftAsTheyWere)
{
    struct refusal_case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::function<void(const fs::path&)> prepare;
        outcome expected;
        const char* says;
    };
    const auto read_only = [](const fs::path& file) { ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY); };
    const auto locked = std::make_shared<orva::unique_file_handle>();
    const refusal_case cases[] = {
        {"read-only", {L"register"}, read_only, outcome::not_written, "could not be written"},
        {"locked: open without sharing", {L"register"},
         [&](const fs::path& file) {
             locked->reset(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         outcome::not_written, "cannot be read (in use)"},
        {"open for reading by another program, which does not let it be replaced", {L"register"},
         [&](const fs::path& file) {
             locked->reset(
                 ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         outcome::not_written, "in use by another program, which does not let it be replaced"},
        {"a path Windows-1252 cannot hold", {L"register", L"--launcher", L"C:\\\u03A9\\ORVALauncher.exe"},
         [](const fs::path&) {}, outcome::failed, "cannot be written in the file's encoding (Windows-1252)"},
        {"dry run", {L"register", L"--dry-run"}, [](const fs::path&) {}, outcome::done,
         "would be changed: our entry added"},
        {"wrong usage", {L"register", L"--force"}, [](const fs::path&) {}, outcome::failed, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = place("cp1252_comments.xml");
        c.prepare(exe_xml);
        EXPECT_EQ(run(c.arguments), c.expected) << said_text();
        EXPECT_NE(said_text().find(c.says), std::string::npos) << said_text();
        locked->reset();
        EXPECT_EQ(read_file(exe_xml), before);
        ::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A missing exe.xml is made in the simulators' own form; each change keeps a backup of the old
// file, and only the last three stay.
TEST_F(SetupCommands, MissingFileIsCreatedAndBackupsAreKeptThreeDeep)
{
    EXPECT_EQ(run({L"register"}), outcome::done) << said_text();
    const auto created = read_file(exe_xml);
    EXPECT_EQ(created.rfind("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<SimBase.Document Type=\"Launch\"", 0), 0u);
    EXPECT_EQ(count_of(created, "\n"), count_of(created, "\r\n")) << "CRLF throughout";
    EXPECT_EQ(count_of(created, "<Name>ORVA</Name>"), 1u);
    EXPECT_EQ(backups(), 0u);

    const char* old_stamps[] = {"20200101-000000", "20210101-000000", "20220101-000000"};
    for (const auto* stamp : old_stamps)
        write_bytes(exe_xml.parent_path() / (std::string("exe.xml.orva-") + stamp + ".bak"), stamp);
    EXPECT_EQ(run({L"unregister"}), outcome::done) << said_text();
    std::vector<fs::path> kept;  // in the order of their stamps
    for (const auto& item : fs::directory_iterator(exe_xml.parent_path()))
        if (item.path().extension() == L".bak")
            kept.push_back(item.path());
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(read_file(kept[0]), "20210101-000000");
    EXPECT_EQ(read_file(kept[1]), "20220101-000000");
    EXPECT_EQ(read_file(kept[2]), created) << "the newest backup holds the file as it was";
    EXPECT_EQ(count_of(read_file(exe_xml), "<Name>ORVA</Name>"), 0u);
    EXPECT_FALSE(fs::exists(exe_xml.parent_path() / L"exe.xml.orva-new")) << "no temporary file left";
}

// Several simulators: each file on its own, the exit code the worst. Prepar3D v4 and later get an
// add-on.xml with an absolute path, and our entry leaves their exe.xml.
TEST_F(SetupCommands, EachSimulatorIsHandledOnItsOwn)
{
    write_bytes(exe_xml, fixture("truncated.xml"));
    const auto p3d2 = folders.app_data / L"Lockheed Martin\\Prepar3D v2\\exe.xml";
    const auto p3d5 = folders.app_data / L"Lockheed Martin\\Prepar3D v5\\exe.xml";
    const auto add_on = folders.documents / L"Prepar3D v5 Add-ons\\ORVA\\add-on.xml";
    fs::create_directories(p3d2.parent_path());
    write_bytes(p3d5, fixture("ours_twice.xml"));

    EXPECT_EQ(run({L"register"}), outcome::not_well_formed) << said_text();
    EXPECT_EQ(read_file(exe_xml), fixture("truncated.xml"));
    EXPECT_EQ(count_of(read_file(p3d2), "<Name>ORVA</Name>"), 1u);
    EXPECT_EQ(count_of(read_file(p3d5), "<Name>ORVA</Name>"), 0u);
    expect_diff_only_in_our_entry(fixture("ours_twice.xml"), read_file(p3d5));
    EXPECT_NE(read_file(add_on).find("<Path>" + launcher_path() + "</Path>"), std::string::npos);

    EXPECT_EQ(run({L"status"}), outcome::not_well_formed) << said_text();
    EXPECT_NE(said_text().find("our add-on: present, launcher found"), std::string::npos) << said_text();

    EXPECT_EQ(run({L"unregister"}), outcome::not_well_formed) << said_text();
    EXPECT_FALSE(fs::exists(add_on));
    EXPECT_EQ(count_of(read_file(p3d2), "<Name>ORVA</Name>"), 0u);
}

} // namespace

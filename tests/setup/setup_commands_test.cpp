// The setup tool's commands against a corpus of simulator files, each placed as a simulator's
// exe.xml in a user profile of the test's own. Untouched files are compared byte for byte;
// changed ones must hold our entry exactly as expected for the file's layout and equal the
// original once our entries' lines are taken out of both.
#include "setup/commands/setup_commands.h"

#include "setup/commands/com_apartment.h"
#include "setup/file_safety/held_file.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/setup/tool_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::read_file;

// A missing fixture would read as an empty file and pass for a refused one.
std::string fixture(const char* name)
{
    const auto file = orva::test::bin_folder() / L"setup_fixtures" / name;
    auto bytes = read_file(file);
    if (!fs::is_regular_file(file) || bytes.empty())
        ADD_FAILURE() << "fixture missing or empty: " << name;
    return bytes;
}

// How a corpus file is written: the comparisons below work on its text as UTF-8 (UTF-16 files
// converted by the test itself) or, for one-byte encodings, on its bytes.
enum class text_form { bytes, utf16_le, utf16_be };

std::string as_text(const std::string& bytes, text_form form)
{
    if (form == text_form::bytes)
        return bytes;
    const bool big_endian = form == text_form::utf16_be;
    if (bytes.size() % 2 != 0 || bytes.compare(0, 2, big_endian ? "\xFE\xFF" : "\xFF\xFE") != 0) {
        ADD_FAILURE() << "not UTF-16 with its mark any more";
        return {};
    }
    std::wstring units;
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    return orva::narrow(units);
}

using orva::test::write_bytes;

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

// Whether a line holds <Name>ORVA</Name>, spaces around the name allowed.
bool names_ours(const std::string& line)
{
    const auto open = line.find("<Name>"), close = line.find("</Name>");
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    auto name = line.substr(open + 6, close - open - 6);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    return name == "ORVA";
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
            named_ours = named_ours || names_ours(lines[j]);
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

size_t count_of(const std::string& text, const std::string& part);

size_t our_entry_count(const std::string& text)
{
    const auto lines = lines_of(text);
    return std::count_if(lines.begin(), lines.end(), names_ours);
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
    orva::setup::com_apartment com; // MSXML is a COM server, as in the tool's main thread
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
    outcome parsed;  // done, or not_well_formed
    size_t ours = 0; // our entries in it
    text_form form = text_form::bytes;
    const char* eol = "\r\n"; // the file's: our entry must use them
    const char* indent = "  ";
    const wchar_t* launcher = nullptr; // --launcher; the tool's folder when null
    const char* path = nullptr;        // its bytes in the file's text; the test's ASCII path when null
    const char* refusal = "not well-formed (";
};
const corpus_file corpus[] = {
    {"cp1252_comments.xml", outcome::done},
    {"cp1252_comments.xml", outcome::done, 0, text_form::bytes, "\r\n", "  ", L"C:\\J\u00E9\\ORVALauncher.exe",
     "C:\\J\xE9\\ORVALauncher.exe"},
    {"utf8_bom_lf.xml", outcome::done, 0, text_form::bytes, "\n"},
    {"utf8_no_bom.xml", outcome::done},
    {"utf8_no_bom.xml", outcome::done, 0, text_form::bytes, "\r\n", "  ", L"C:\\J\u00E9\\ORVALauncher.exe",
     "C:\\J\xC3\xA9\\ORVALauncher.exe"},
    {"utf16le_bom.xml", outcome::done, 0, text_form::utf16_le},
    {"utf16le_bom.xml", outcome::done, 0, text_form::utf16_le, "\r\n", "  ", L"C:\\\u0141ukasz\\ORVALauncher.exe",
     "C:\\\xC5\x81ukasz\\ORVALauncher.exe"},
    {"utf16be_bom_lf.xml", outcome::done, 0, text_form::utf16_be, "\n"},
    {"twenty_entries_tabs.xml", outcome::done, 0, text_form::bytes, "\r\n", "\t"},
    {"ours_once.xml", outcome::done, 1},
    {"ours_twice.xml", outcome::done, 2},
    {"ours_disabled.xml", outcome::done, 1},
    {"ours_name_spaced.xml", outcome::done, 1},
    {"ours_without_flags.xml", outcome::done, 1},
    {"doctype_plain.xml", outcome::done, 1},
    {"doctype_entities.xml", outcome::not_well_formed, 1, text_form::bytes, "\r\n", "  ", nullptr, nullptr,
     "declares its own entities; edit it by hand; left untouched"},
    {"no_root.xml", outcome::not_well_formed},
    {"unclosed_element.xml", outcome::not_well_formed},
    {"bad_comment.xml", outcome::not_well_formed},
    {"lying_declaration.xml", outcome::not_well_formed},
    {"truncated.xml", outcome::not_well_formed},
};

// Our entry, byte for byte, as the file's own layout asks for it: on lines of its own, indented
// as the file's first entry is, one more step inside, with the file's line ends.
std::string expected_entry(const corpus_file& c, const std::string& path)
{
    const std::string eol = c.eol, outer = c.indent, inner = outer + c.indent;
    return outer + "<Launch.Addon>" + eol + inner + "<Name>ORVA</Name>" + eol + inner + "<Disabled>False</Disabled>" +
           eol + inner + "<ManualLoad>False</ManualLoad>" + eol + inner + "<Path>" + path + "</Path>" + eol + outer +
           "</Launch.Addon>" + eol;
}

// A new entry goes on a line of its own right before the root's end tag.
std::string with_entry_added(std::string text, const std::string& entry)
{
    const auto root_end = text.rfind("</SimBase.Document>");
    text.insert(text.rfind('\n', root_end) + 1, entry);
    return text;
}

// A file that is not well-formed is named with its position (or "position unknown", where the
// parser gives none) and left byte for byte, with no backup.
void expect_refused(const corpus_file& c, const std::string& said, const std::string& before, const std::string& after)
{
    EXPECT_EQ(after, before);
    EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
    if (std::string(c.refusal) == "not well-formed (") {
        EXPECT_TRUE(said.find("position unknown") != std::string::npos || said.find(", column ") != std::string::npos)
            << said;
    }
}

TEST_F(SetupCommands, RegisterLeavesOneEntryOfOursAndNothingElseChanged)
{
    for (const auto& c : corpus) {
        SCOPED_TRACE(std::string(c.name) + (c.launcher ? " with " + orva::narrow(c.launcher) : ""));
        const auto before = place(c.name);
        std::vector<std::wstring> arguments{L"register"};
        if (c.launcher)
            arguments.insert(arguments.end(), {L"--launcher", c.launcher});
        EXPECT_EQ(run(arguments), c.parsed) << said_text();
        const auto after = read_file(exe_xml);
        if (c.parsed != outcome::done) {
            expect_refused(c, said_text(), before, after);
            EXPECT_EQ(backups(), 0u) << listing();
            continue;
        }
        const auto before_text = as_text(before, c.form), after_text = as_text(after, c.form);
        const auto entry = expected_entry(c, c.path ? c.path : launcher_path());
        EXPECT_EQ(count_of(after_text, entry), 1u) << after_text;
        EXPECT_EQ(our_entry_count(after_text), 1u);
        if (c.ours == 0) {
            EXPECT_EQ(after_text, with_entry_added(before_text, entry));
        }
        expect_diff_only_in_our_entry(before_text, after_text);
        EXPECT_EQ(run(arguments), outcome::done);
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
        if (c.launcher)
            continue; // the same file as another row
        SCOPED_TRACE(c.name);
        const auto before = place(c.name);
        EXPECT_EQ(run({L"unregister"}), c.parsed) << said_text();
        const auto after = read_file(exe_xml);
        if (c.parsed != outcome::done)
            expect_refused(c, said_text(), before, after);
        else if (c.ours == 0)
            EXPECT_EQ(after, before);
        else
            expect_diff_only_in_our_entry(as_text(before, c.form), as_text(after, c.form));
        EXPECT_EQ(our_entry_count(as_text(after, c.form)), c.parsed == outcome::done ? 0u : c.ours);
        EXPECT_EQ(backups(), c.ours == 0 || c.parsed != outcome::done ? 0u : 1u);
    }
}

TEST_F(SetupCommands, StatusSaysWhatOurEntryIsLike)
{
    struct status_case {
        const char* name;
        const char* line;
        outcome exit_code;
    };
    const status_case cases[] = {
        {"cp1252_comments.xml", "our entry: absent", outcome::done},
        {"utf16le_bom.xml", "our entry: absent", outcome::done},
        {"ours_once.xml",
         "our entry: present once, enabled, loaded at start, launcher missing: C:\\Old Place\\ORVALauncher.exe",
         outcome::done},
        {"ours_twice.xml", "our entry: present 2 times, enabled", outcome::done},
        {"ours_disabled.xml", "our entry: present once, disabled", outcome::done},
        {"ours_without_flags.xml", "our entry: present once, enabled, loaded at start", outcome::done},
        {"ours_name_spaced.xml", "our entry: present once, enabled", outcome::done},
        {"doctype_plain.xml", "our entry: present once, enabled", outcome::done},
        // What the file holds reaches the console escaped.
        {"ours_control_characters.xml", "launcher missing: C:\\Odd\\x9B[2J\\x85Place\\ORVALauncher.exe", outcome::done},
        {"doctype_entities.xml", "declares its own entities", outcome::not_well_formed},
        {"truncated.xml", "not well-formed (", outcome::not_well_formed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = place(c.name);
        EXPECT_EQ(run({L"status"}), c.exit_code) << said_text();
        EXPECT_NE(said_text().find(c.line), std::string::npos) << said_text();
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
        {"locked: open without sharing",
         {L"register"},
         [&](const fs::path& file) {
             locked->reset(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         outcome::not_written,
         "cannot be read (in use)"},
        {"open for reading by another program, which does not let it be replaced",
         {L"register"},
         [&](const fs::path& file) {
             locked->reset(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         outcome::not_written,
         "in use by another program, which does not let it be replaced"},
        {"a launcher path with U+FFFF",
         {L"register", L"--launcher", L"C:\\A\uFFFF\\ORVALauncher.exe"},
         [](const fs::path&) {},
         outcome::failed,
         "holds U+FFFF, a character XML cannot hold; nothing written"},
        {"a launcher path with U+0001",
         {L"register", L"--launcher", L"C:\\A\u0001\\ORVALauncher.exe"},
         [](const fs::path&) {},
         outcome::failed,
         "holds U+0001, a character XML cannot hold; nothing written"},
        {"dry run", {L"register", L"--dry-run"}, [](const fs::path&) {}, outcome::done, "would be changed: our entry added"},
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

// A refusal that gets past the commands reaches the tool's last resort, which says whatever is in
// flight: it must still say what it is.
TEST(SetupRefusals, ARefusalThatEscapesSaysItsWords)
{
    const auto escaped = std::make_exception_ptr(orva::setup::changed_meanwhile());
    EXPECT_EQ(orva::describe_exception(escaped), L"changed by another program while being edited; nothing written");
}

// A well-formed file in an encoding the tool does not write (here UTF-16 without a mark) is left
// alone by register; unregister, with nothing of ours to take out, succeeds, as an uninstaller needs.
TEST_F(SetupCommands, AFileInAnEncodingNotWrittenIsLeftAloneAndUnregisterSucceeds)
{
    auto text = fixture("utf8_no_bom.xml");
    text.replace(text.find("utf-8"), 5, "UTF-16");
    std::string bytes;
    for (const wchar_t unit : orva::widen(text))
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    write_bytes(exe_xml, bytes);
    EXPECT_EQ(run({L"unregister"}), outcome::done) << said_text();
    EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
    EXPECT_NE(said_text().find("our entry: absent"), std::string::npos) << said_text();
    EXPECT_EQ(run({L"register"}), outcome::failed) << said_text();
    EXPECT_NE(said_text().find("an encoding this tool does not write"), std::string::npos) << said_text();
    EXPECT_EQ(read_file(exe_xml), bytes);
}

// A missing exe.xml is made in the simulators' own form; each change keeps a backup of the old
// file, and only the last three stay.
TEST_F(SetupCommands, MissingFileIsCreatedAndBackupsAreKeptThreeDeep)
{
    EXPECT_EQ(run({L"register"}), outcome::done) << said_text();
    const auto created = read_file(exe_xml);
    EXPECT_EQ(created.rfind("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<SimBase.Document Type=\"Launch\"", 0),
              0u);
    EXPECT_EQ(count_of(created, "\n"), count_of(created, "\r\n")) << "CRLF throughout";
    EXPECT_EQ(count_of(created, "<Name>ORVA</Name>"), 1u);
    EXPECT_EQ(backups(), 0u);

    const char* old_stamps[] = {"20200101-000000", "20210101-000000", "20220101-000000"};
    for (const auto* stamp : old_stamps)
        write_bytes(exe_xml.parent_path() / (std::string("exe.xml.orva-") + stamp + ".bak"), stamp);
    EXPECT_EQ(run({L"unregister"}), outcome::done) << said_text();
    std::vector<fs::path> kept; // in the order of their stamps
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

// The short form the system gives `path`, when it has one in plain ASCII.
std::optional<std::string> ascii_short_form(const fs::path& path)
{
    wchar_t short_path[MAX_PATH];
    const DWORD size = ::GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
    const std::wstring text(short_path, size > 0 && size < MAX_PATH ? size : 0);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](wchar_t ch) { return ch > 0 && ch < 0x7F; }))
        return std::nullopt;
    return orva::narrow(text);
}

// A path the file's encoding cannot hold is written so that every reader gets the launcher back:
// its short form where one exists (the file is there, on a volume that makes them), else character
// references; the file keeps its encoding, and a new file is made in the simulators' own form.
TEST_F(SetupCommands, PathsTheFileCannotHoldAreWrittenInAFormEveryReaderTurnsBack)
{
    const std::wstring far_away = L"C:\\\u0141ukasz\\ORVALauncher.exe"; // no such folder: no short form
    const auto beside = tool / L"\u0141ukasz" / L"ORVALauncher.exe";
    write_bytes(beside, "MZ");
    const auto not_yet_copied = tool / L"\u0141ukasz" / L"Later" / L"ORVALauncher.exe";
    // Where the volume makes no short names even the launcher that is there gets references.
    const auto short_beside = ascii_short_form(beside);
    struct path_case {
        const char* name;
        const char* file; // none when null
        std::wstring launcher;
        std::optional<std::string> short_form; // what must be written; references when none
    };
    const path_case cases[] = {
        {"no exe.xml yet", nullptr, far_away, std::nullopt},
        {"a Windows-1252 file", "cp1252_comments.xml", far_away, std::nullopt},
        {"a Windows-1252 file, the launcher there", "cp1252_comments.xml", beside.wstring(), short_beside},
        {"a Windows-1252 file, the launcher not copied yet", "cp1252_comments.xml", not_yet_copied.wstring(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe_xml.parent_path());
        fs::create_directories(exe_xml.parent_path());
        const auto before = c.file ? place(c.file) : std::string();
        EXPECT_EQ(run({L"register", L"--launcher", c.launcher}), outcome::done) << said_text();
        const auto after = read_file(exe_xml);
        EXPECT_EQ(after.rfind("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n", 0), 0u);
        if (c.file)
            expect_diff_only_in_our_entry(before, after);
        const auto path_start = after.find("<Path>", after.find("<Name>ORVA</Name>")) + 6;
        const auto written = after.substr(path_start, after.find("</Path>", path_start) - path_start);
        std::string referenced;
        for (const wchar_t ch : c.launcher)
            referenced += ch == L'\u0141' ? "&#x141;" : orva::narrow(std::wstring(1, ch));
        EXPECT_EQ(written, c.short_form.value_or(referenced));
        const bool exists = fs::exists(c.launcher);
        EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
        EXPECT_NE(said_text().find(exists ? "launcher found: " : "launcher missing: " + orva::narrow(c.launcher)),
                  std::string::npos)
            << said_text();
    }
}

// A character XML cannot hold makes a file no reader takes: refused before anything is written,
// the path blamed, for exe.xml and add-on.xml alike.
TEST_F(SetupCommands, LauncherPathsXmlCannotHoldWriteNothingAnywhere)
{
    const auto p3d4 = folders.app_data / L"Lockheed Martin\\Prepar3D v4\\exe.xml";
    const auto add_on = folders.documents / L"Prepar3D v4 Add-ons\\ORVA\\add-on.xml";
    fs::create_directories(p3d4.parent_path());
    const auto before = place("ours_once.xml");
    for (const wchar_t* launcher : {L"C:\\A\uFFFF\\ORVALauncher.exe", L"C:\\A\u0001\\ORVALauncher.exe"}) {
        EXPECT_EQ(run({L"register", L"--launcher", launcher}), outcome::failed) << said_text();
        EXPECT_NE(said_text().find("a character XML cannot hold; nothing written"), std::string::npos) << said_text();
        EXPECT_EQ(said_text().find("not well-formed"), std::string::npos) << said_text();
        EXPECT_FALSE(fs::exists(add_on.parent_path()));
        EXPECT_FALSE(fs::exists(p3d4));
        EXPECT_EQ(read_file(exe_xml), before);
    }
}

// An add-on.xml is ours when it is what this tool writes, or the package's copy, for some path;
// unregister removes it, the backups of it, and its folder when nothing else is left in it.
TEST_F(SetupCommands, OurAddOnXmlIsRecognisedAndRemovedWithItsFolder)
{
    const auto p3d5 = folders.app_data / L"Lockheed Martin\\Prepar3D v5";
    const auto add_on = folders.documents / L"Prepar3D v5 Add-ons\\ORVA\\add-on.xml";
    const auto packaged = fixture("packaged_add-on.xml");
    const auto other_launcher = (world / L"Other\\ORVALauncher.exe").wstring();
    fs::remove_all(exe_xml.parent_path());
    fs::create_directories(p3d5);
    auto edited = packaged;
    edited.insert(edited.find("</SimBase.Document>"),
                  "  <AddOn.Component>\n    <Category>DLL</Category>\n    <Path>mine.dll</Path>\n  </AddOn.Component>\n");
    struct add_on_case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> left; // in the add-on's folder afterwards; the folder is gone when empty
        const char* says;
    };
    const add_on_case cases[] = {
        {"the package's copy, placed by hand",
         [&] { write_bytes(add_on, packaged); },
         {},
         ": removed (it started ORVALauncher.exe)"},
        {"registered twice over, with a backup between",
         [&] {
             EXPECT_EQ(run({L"register"}), outcome::done) << said_text();
             EXPECT_EQ(run({L"register", L"--launcher", other_launcher}), outcome::done) << said_text();
         },
         {},
         ": removed"},
        {"the package's copy beside a file of the user's",
         [&] {
             write_bytes(add_on, packaged);
             write_bytes(add_on.parent_path() / L"notes.txt", "mine");
         },
         {"notes.txt"},
         ": removed"},
        {"the package's copy with a component of the user's",
         [&] { write_bytes(add_on, edited); },
         {"add-on.xml"},
         ": not written by this tool; left alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(add_on.parent_path().parent_path());
        c.prepare();
        EXPECT_EQ(run({L"unregister"}), outcome::done) << said_text();
        EXPECT_NE(said_text().find(c.says), std::string::npos) << said_text();
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(add_on.parent_path(), ec))
            left.push_back(orva::narrow(item.path().filename().wstring()));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fs::exists(add_on.parent_path()), !c.left.empty());
    }
}

// The simulator reads a relative path in an add-on.xml from the add-on.xml's folder; so does status.
TEST_F(SetupCommands, StatusReadsAnAddOnXmlPathFromItsFolder)
{
    const auto add_on = folders.documents / L"Prepar3D v5 Add-ons\\ORVA\\add-on.xml";
    fs::create_directories(folders.app_data / L"Lockheed Martin\\Prepar3D v5");
    write_bytes(add_on, fixture("packaged_add-on.xml"));
    EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
    EXPECT_NE(said_text().find("our add-on: present, launcher missing: ORVALauncher.exe"), std::string::npos)
        << said_text();
    write_bytes(add_on.parent_path() / L"ORVALauncher.exe", "MZ");
    EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
    EXPECT_NE(said_text().find("our add-on: present, launcher found: ORVALauncher.exe"), std::string::npos)
        << said_text();
}

} // namespace

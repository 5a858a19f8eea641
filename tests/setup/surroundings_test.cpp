// The setup tool among what users have around their files: an exe.xml that is a link shared by two
// simulators, a Documents folder that cannot be written or reached, an add-on.xml of the user's
// own, a full disk, and each step of a write failing. Whatever happens, what the tool says is what
// happened, and a failed run leaves every file as it was.
#include "setup/commands/setup_commands.h"

#include "setup/commands/com_apartment.h"
#include "setup/file_safety/file_replace.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/setup/tool_run.h"
#include "tests/setup/unix_side.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::read_file;
using orva::test::run_unix_shell;
using orva::test::shell_quoted;
using orva::test::unix_path;

const auto& others_exe_xml = orva::test::plain_exe_xml;

const std::string ours_exe_xml = orva::test::exe_xml_with_ours("C:\\Old\\ORVALauncher.exe");

using orva::test::write_bytes;

// Every file below `folder`, by its path there, with its bytes: what a failed run must leave as it was.
std::map<std::string, std::string> tree_of(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (auto item = fs::recursive_directory_iterator(folder, ec); !ec && item != fs::recursive_directory_iterator();
         item.increment(ec)) {
        const auto name = orva::narrow(fs::relative(item->path(), folder).wstring());
        found[name] = item->is_directory() ? "<folder>" : read_file(item->path());
    }
    return found;
}

// The system's own words for a code (Wine's differ from Windows').
std::string system_text(DWORD code)
{
    return orva::narrow(orva::win32_text(code));
}

bool contains_ignoring_case(std::string text, std::string part)
{
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(std::move(text)).find(lower(std::move(part))) != std::string::npos;
}

// A user profile with the given simulators' folders.
class Surroundings : public orva::test::tool_profile_test {
protected:
    Surroundings() : tool_profile_test(L"surroundings") {}
    fs::path fsx = folders.app_data / L"Microsoft\\FSX\\exe.xml";
    fs::path fsx_se = folders.app_data / L"Microsoft\\FSX-SE\\exe.xml";
    fs::path p3d4 = folders.app_data / L"Lockheed Martin\\Prepar3D v4\\exe.xml";
    fs::path add_on = folders.documents / L"Prepar3D v4 Add-ons\\ORVA\\add-on.xml";

    void SetUp() override
    {
        tool_profile_test::SetUp();
        if (HasFatalFailure())
            return;
        write_bytes(tool / L"ORVALauncher.exe", "MZ");
    }
    bool says(const std::string& part) const { return said_text().find(part) != std::string::npos; }
    std::string launcher() const { return orva::narrow((tool / L"ORVALauncher.exe").wstring()); }
    std::map<std::string, std::string> everything() const { return tree_of(world.path()); }
    std::optional<int> unix_shell(const std::string& command) const { return run_unix_shell(command, world.path()); }
    // FSX Steam Edition's exe.xml, and FSX's as a Unix link to it (`ln` with `option`).
    bool fsx_linked_to_fsx_se(const std::string& option) const
    {
        write_bytes(fsx_se, others_exe_xml);
        fs::create_directories(fsx.parent_path());
        return unix_shell("ln " + option + shell_quoted(unix_path(fsx_se)) + " " + shell_quoted(unix_path(fsx))) == 0;
    }
    size_t backups_in(const fs::path& folder) const
    {
        size_t n = 0;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(folder, ec))
            n += item.path().extension() == L".bak";
        return n;
    }
};

// FSX's exe.xml is a symbolic link to FSX Steam Edition's: both simulators read one list. The
// tool edits that list once, beside itself, and the link stays a link.
TEST_F(Surroundings, AnExeXmlSharedByALinkIsEditedOnceWhereItLives)
{
    if (!orva::test::wine_unix_name())
        GTEST_SKIP() << "needs Wine: the link is made the way Unix makes it";
    ASSERT_TRUE(fsx_linked_to_fsx_se("-s "));
    const auto is_link = [&] { return unix_shell("test -L " + shell_quoted(unix_path(fsx))) == 0; };
    ASSERT_TRUE(is_link());

    ASSERT_EQ(run({L"register"}), outcome::done) << said_text();
    EXPECT_TRUE(says("FSX Steam Edition: " + orva::narrow(fsx_se.wstring()) + ": same file as FSX's; handled there"))
        << said_text();
    EXPECT_TRUE(is_link()) << "the link was replaced by a file of its own";
    const auto registered = read_file(fsx_se);
    EXPECT_NE(registered.find("<Name>Weather</Name>"), std::string::npos) << registered;
    EXPECT_NE(registered.find("<Path>" + launcher() + "</Path>"), std::string::npos) << registered;
    EXPECT_EQ(backups_in(fsx.parent_path()), 0u) << "the backup goes beside the file itself";
    EXPECT_EQ(backups_in(fsx_se.parent_path()), 1u);

    ASSERT_EQ(run({L"unregister"}), outcome::done) << said_text();
    EXPECT_TRUE(is_link());
    EXPECT_EQ(read_file(fsx_se), others_exe_xml);
    EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
    EXPECT_TRUE(says("same file as FSX's")) << said_text();
}

// A file with a second name (a hard link) cannot be replaced without parting the two names: the
// tool says so, in a dry run too, and changes nothing.
TEST_F(Surroundings, AFileWithAnotherHardLinkIsRefusedUntouched)
{
    if (!orva::test::wine_unix_name())
        GTEST_SKIP() << "needs Wine: the hard link is made the way Unix makes it";
    ASSERT_TRUE(fsx_linked_to_fsx_se(""));
    const auto before = everything();
    for (const auto& arguments : {std::vector<std::wstring>{L"register", L"--dry-run"}, {L"register"}}) {
        SCOPED_TRACE(orva::narrow(arguments.back()));
        EXPECT_EQ(run(arguments), outcome::not_written) << said_text();
        EXPECT_TRUE(says("names (hard links), which a replace would part; edit it by hand")) << said_text();
        EXPECT_EQ(everything(), before);
    }
}

// Prepar3D v4 has our entry in its exe.xml; the add-on.xml that would take its place cannot be
// written. The entry stays, nothing else changes, and the dry run said so before.
TEST_F(Surroundings, OurEntryLeavesExeXmlOnlyOnceAddOnXmlIsInPlace)
{
    struct blocked_case {
        const char* name;
        std::function<void()> block;
        const char* says;
    };
    const auto windows = orva::setup::system_files();
    auto fail_exe_xml_swap = windows;
    fail_exe_xml_swap.move = [&windows](const wchar_t* from, const wchar_t* to, DWORD flags) {
        if (fs::path(to).filename() == L"exe.xml") {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return windows.move(from, to, flags);
    };
    const blocked_case cases[] = {
        {"the add-on's folder cannot be made (a file has its name)",
         [&] { write_bytes(folders.documents / L"Prepar3D v4 Add-ons", "a file"); }, "making the folder"},
        {"an add-on.xml of the user's is there", [&] { write_bytes(add_on, "<AddOn.Name>Mine</AddOn.Name>"); },
         "holds another add-on's title"},
        {"exe.xml cannot be swapped once add-on.xml is written", [&] { files = fail_exe_xml_swap; },
         "taken back as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(world / L"AppData");
        fs::remove_all(folders.documents);
        write_bytes(p3d4, ours_exe_xml);
        c.block();
        const auto before = everything();
        const auto dry = run({L"register", L"--dry-run"});
        const auto dry_said = said_text();
        const auto real = run({L"register"});
        files = windows;
        EXPECT_NE(real, outcome::done) << said_text();
        EXPECT_TRUE(says(c.says)) << said_text();
        EXPECT_EQ(everything(), before) << said_text();
        EXPECT_TRUE(says("Prepar3D v4: ")) << said_text();
        if (std::string(c.says) != "taken back as it was") { // a swap's failure is past any forecast
            EXPECT_EQ(dry, real) << dry_said;
        }
    }
}

// Prepar3D v4 with our entry in exe.xml and an add-on.xml of ours for an older launcher, as an
// earlier register left them: register writes add-on.xml, then swaps exe.xml.
class TwoFileRegister : public Surroundings {
protected:
    std::string old_add_on;
    void SetUp() override
    {
        Surroundings::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(p3d4.parent_path());
        ASSERT_EQ(run({L"register", L"--launcher", L"C:\\Old\\ORVALauncher.exe"}), outcome::done) << said_text();
        old_add_on = read_file(add_on);
        for (const auto& item : fs::directory_iterator(p3d4.parent_path()))
            fs::remove(item.path());
        write_bytes(p3d4, ours_exe_xml);
    }
    // The one backup beside `file`.
    fs::path backup_of(const fs::path& file) const
    {
        std::vector<fs::path> found;
        for (const auto& item : fs::directory_iterator(file.parent_path()))
            if (item.path().extension() == L".bak")
                found.push_back(item.path());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found.front();
    }
};

// Once exe.xml has been swapped, a check after it that cannot read the file (a scanner holding it
// without letting it be read) is a warning: add-on.xml is not taken back, which would leave ORVA
// registered in neither file.
TEST_F(TwoFileRegister, PastTheSwapNothingUndoesTheOtherFile)
{
    orva::unique_file_handle scanner;
    files.hold_wait = std::chrono::milliseconds(300);
    files.reached = [&](orva::setup::replace_moment moment, const fs::path& path) {
        if (moment == orva::setup::replace_moment::swapped && path.filename() == L"exe.xml")
            scanner.reset(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    const auto result = run({L"register"});
    const bool held = static_cast<bool>(scanner);
    scanner.reset();
    ASSERT_TRUE(held) << "the scanner could not open exe.xml";
    EXPECT_EQ(result, outcome::done) << said_text();
    EXPECT_TRUE(says(": warning: could not be read back after the change")) << said_text();
    EXPECT_FALSE(says("taken back")) << said_text();
    EXPECT_NE(read_file(add_on).find("<Path>" + launcher() + "</Path>"), std::string::npos) << said_text();
    EXPECT_EQ(read_file(p3d4).find("<Name>ORVA</Name>"), std::string::npos) << said_text();
    EXPECT_EQ(read_file(backup_of(p3d4)), ours_exe_xml) << "the backup of a change not read back stays";
}

// A change that cannot be undone is said with where the user's bytes are, and exit code 4; "taken
// back" and "left untouched" only where the bytes at the path were compared.
TEST_F(TwoFileRegister, AFailedUndoSaysWhereTheUsersBytesAre)
{
    const auto windows = orva::setup::system_files();
    orva::unique_file_handle sync_client;
    const auto is_exe_xml = [](const wchar_t* path) { return fs::path(path).filename() == L"exe.xml"; };
    const auto is_backup = [](const wchar_t* path) { return fs::path(path).extension() == L".bak"; };
    // The swap happens, and then the file is not what was written (a program that ignores the
    // hold), so the old one must go back.
    const auto overwritten_after_the_swap = [&, windows](const wchar_t* from, const wchar_t* to, DWORD flags) {
        if (!windows.move(from, to, flags))
            return FALSE;
        if (is_exe_xml(to) && !is_backup(from))
            write_bytes(to, "written by another program");
        return TRUE;
    };
    struct undo_case {
        const char* name;
        std::function<void(orva::setup::file_system&)> break_it;
        outcome result;
        fs::path users_file; // named in the line, and holding the user's bytes; none when put back
        std::string says;
    };
    const undo_case cases[] = {
        {"add-on.xml held by a sync client that does not share deleting",
         [&](orva::setup::file_system& f) {
             f.move = [&, windows](const wchar_t* from, const wchar_t* to, DWORD flags) {
                 if (!is_exe_xml(to))
                     return windows.move(from, to, flags);
                 sync_client.reset(
                     ::CreateFileW(add_on.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
                 ::SetLastError(ERROR_ACCESS_DENIED);
                 return FALSE;
             };
         },
         outcome::not_taken_back, add_on,
         "Prepar3D v4: " + orva::narrow(add_on.wstring()) + ": could not be taken back: putting the old file back: "},
        {"exe.xml overwritten after its swap, and the move back refused",
         [&](orva::setup::file_system& f) {
             f.move = [&, windows, overwritten_after_the_swap](const wchar_t* from, const wchar_t* to, DWORD flags) {
                 if (is_backup(from) && is_exe_xml(to)) {
                     ::SetLastError(ERROR_ACCESS_DENIED);
                     return FALSE;
                 }
                 return overwritten_after_the_swap(from, to, flags);
             };
         },
         outcome::not_taken_back, p3d4,
         "Prepar3D v4: " + orva::narrow(p3d4.wstring()) +
             ": could not be taken back: putting the old file back: " + system_text(ERROR_ACCESS_DENIED)},
        {"exe.xml overwritten after its swap, and moved back",
         [&](orva::setup::file_system& f) { f.move = overwritten_after_the_swap; },
         outcome::not_written,
         {},
         "add-on.xml: taken back as it was, as exe.xml could not be changed"},
    };
    files.hold_wait = std::chrono::milliseconds(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(p3d4, ours_exe_xml);
        write_bytes(add_on, old_add_on);
        c.break_it(files);
        const auto result = run({L"register"});
        sync_client.reset();
        files.move = windows.move;
        EXPECT_EQ(result, c.result) << said_text();
        EXPECT_TRUE(says(c.says)) << said_text();
        if (c.users_file.empty()) {
            EXPECT_EQ(read_file(p3d4), ours_exe_xml);
            EXPECT_EQ(read_file(add_on), old_add_on);
            continue;
        }
        const auto users_bytes = c.users_file == p3d4 ? std::string(ours_exe_xml) : old_add_on;
        const auto backup = backup_of(c.users_file);
        EXPECT_TRUE(says("; your file is at " + orva::narrow(backup.wstring()))) << said_text();
        EXPECT_EQ(read_file(backup), users_bytes);
        const auto about = orva::narrow(c.users_file.wstring()) + ": ";
        for (const auto& line : said) {
            const auto text = orva::narrow(line);
            if (text.find(about) == std::string::npos)
                continue;
            EXPECT_EQ(text.find("taken back as it was"), std::string::npos) << text;
            EXPECT_EQ(text.find("left untouched"), std::string::npos) << text;
        }
        for (const auto& item : fs::directory_iterator(c.users_file.parent_path()))
            fs::remove(item.path());
    }
}

// A user's own addition to our add-on.xml (a command line) stays through every register, which
// changes only our component's path; the backups that hold it are the user's, never pruned.
TEST_F(TwoFileRegister, AUsersChangeToOurAddOnXmlIsKept)
{
    const std::string component_end = "  </AddOn.Component>";
    auto users = old_add_on;
    users.insert(users.find(component_end), "    <CommandLine>-quiet</CommandLine>\r\n");
    write_bytes(add_on, users);
    write_bytes(p3d4, others_exe_xml);
    std::string expected;
    for (const char* folder : {"A", "B", "C", "D"}) {
        const auto launcher = std::string("C:\\") + folder + "\\ORVALauncher.exe";
        ASSERT_EQ(run({L"register", L"--launcher", orva::widen(launcher)}), outcome::done) << said_text();
        expected = users;
        const std::string old_path = "<Path>C:\\Old\\ORVALauncher.exe</Path>";
        expected.replace(expected.find(old_path), old_path.size(), "<Path>" + launcher + "</Path>");
        EXPECT_EQ(read_file(add_on), expected) << said_text();
    }
    size_t users_backups = 0;
    for (const auto& item : fs::directory_iterator(add_on.parent_path()))
        users_backups += item.path().extension() == L".bak" && read_file(item.path()).find("-quiet") != std::string::npos;
    EXPECT_EQ(users_backups, 4u) << "the user's versions are all kept";

    ASSERT_EQ(run({L"unregister"}), outcome::done) << said_text();
    EXPECT_FALSE(fs::exists(add_on)) << "it started our launcher";
    size_t last_kept = 0;
    for (const auto& item : fs::directory_iterator(add_on.parent_path()))
        last_kept += read_file(item.path()) == expected;
    EXPECT_EQ(last_kept, 1u) << said_text();
}

// A crashed writer's empty exe.xml is a list with no entries: register writes a well-formed one and
// keeps the empty one as its backup; Prepar3D v4 gets its add-on.xml whatever exe.xml holds; and an
// empty add-on.xml in our own folder is ours to write and to remove.
TEST_F(Surroundings, AnEmptyFileIsAFileWithNoEntries)
{
    const std::string blanks[] = {"", " \r\n\t\r\n", "\xEF\xBB\xBF\r\n", std::string("\xFF\xFE \0\r\0\n\0", 8)};
    const auto about = [](const fs::path& file) { return orva::narrow(file.wstring()) + ": "; };
    for (const auto& blank : blanks) {
        SCOPED_TRACE(::testing::PrintToString(blank));
        fs::remove_all(world / L"AppData");
        fs::remove_all(folders.documents);
        write_bytes(fsx, blank);
        write_bytes(p3d4, blank);
        EXPECT_EQ(run({L"status"}), outcome::done) << said_text();
        EXPECT_TRUE(says(about(fsx) + "our entry: absent")) << said_text();
        write_bytes(add_on, "");

        ASSERT_EQ(run({L"register"}), outcome::done) << said_text();
        EXPECT_TRUE(says(about(fsx) + "changed: written with our entry (the file was empty; kept as its backup)"))
            << said_text();
        EXPECT_NE(read_file(fsx).find("<Path>" + launcher() + "</Path>"), std::string::npos) << read_file(fsx);
        std::vector<std::string> kept;
        for (const auto& item : fs::directory_iterator(fsx.parent_path()))
            if (item.path().extension() == L".bak")
                kept.push_back(read_file(item.path()));
        EXPECT_EQ(kept, std::vector<std::string>{blank});
        EXPECT_EQ(read_file(p3d4), blank) << "nothing of ours to take out of it";
        EXPECT_TRUE(says(about(add_on) + "changed: written (the file was empty)")) << said_text();
        EXPECT_NE(read_file(add_on).find("<Path>" + launcher() + "</Path>"), std::string::npos);

        ASSERT_EQ(run({L"unregister"}), outcome::done) << said_text();
        EXPECT_EQ(read_file(fsx).find("<Name>ORVA</Name>"), std::string::npos);
        EXPECT_FALSE(fs::exists(add_on.parent_path())) << "our add-on.xml and its empty backup are gone";
    }
}

// The dry run looks where the real run will write: a Documents folder that takes no new folder is
// forecast as the failure it will be (here a read-only volume, which only root can mount).
TEST_F(Surroundings, ADryRunForecastsAReadOnlyDocumentsVolume)
{
    if (!orva::test::wine_unix_name())
        GTEST_SKIP() << "needs Wine to mount a volume";
    fs::create_directories(folders.documents);
    const orva::test::scoped_mount read_only("ro,size=16k", folders.documents, world.path());
    if (!read_only.mounted())
        GTEST_SKIP() << "mount refused (not root?): a read-only volume cannot be made here";
    write_bytes(p3d4, ours_exe_xml);
    const auto before = everything();
    const auto dry = run({L"register", L"--dry-run"});
    const auto dry_said = said_text();
    const auto real = run({L"register"});
    const auto real_said = said_text();
    const auto after = everything();
    EXPECT_EQ(real, outcome::not_written) << real_said;
    EXPECT_EQ(dry, real) << dry_said;
    EXPECT_NE(dry_said.find("making the folder"), std::string::npos) << dry_said;
    EXPECT_EQ(after, before) << real_said;
}

// An add-on.xml is replaced only when it is ours: ours byte for byte, or one naming our add-on with
// our launcher as its only component. Anything else is the user's: refused with exit 2, and its
// backups are never pruned.
TEST_F(Surroundings, AnAddOnXmlOfTheUsersIsNeverReplaced)
{
    const auto component = [](const char* category, const char* path) {
        return std::string("  <AddOn.Component>\r\n    <Category>") + category + "</Category>\r\n    <Path>" + path +
               "</Path>\r\n  </AddOn.Component>\r\n";
    };
    const auto add_on_xml = [](const char* title, const std::string& components) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">\r\n"
                           "  <AddOn.Name>") +
               title + "</AddOn.Name>\r\n" + components + "</SimBase.Document>\r\n";
    };
    struct add_on_case {
        const char* name;
        std::string bytes;
        bool replaced;
    };
    const add_on_case cases[] = {
        {"our add-on, our launcher elsewhere", add_on_xml("ORVA", component("EXE", "D:\\Mine\\ORVALauncher.exe")), true},
        {"with scenery and gauges of the user's",
         add_on_xml("ORVA", component("Scenery", "Scenery") + component("EXE", "ORVALauncher.exe") +
                                component("Gauges", "Gauges")),
         false},
        {"another title", add_on_xml("My tools", component("EXE", "ORVALauncher.exe")), false},
        {"another program", add_on_xml("ORVA", component("EXE", "Other.exe")), false},
        {"not well-formed", "<SimBase.Document><AddOn.Name>ORVA", false},
    };
    fs::create_directories(p3d4.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folders.documents);
        write_bytes(add_on, c.bytes);
        const auto before = everything();
        const auto result = run({L"register"});
        if (c.replaced) {
            EXPECT_EQ(result, outcome::done) << said_text();
            EXPECT_NE(read_file(add_on).find("<Path>" + launcher() + "</Path>"), std::string::npos);
            continue;
        }
        EXPECT_EQ(result, outcome::not_well_formed) << said_text();
        EXPECT_TRUE(says("holds another add-on's title or components besides ORVA's launcher; left alone"))
            << said_text();
        EXPECT_EQ(everything(), before) << said_text();
    }

    // Backups of a user's add-on.xml stay, however many changes of ours follow.
    fs::remove_all(folders.documents);
    const auto users = add_on_xml("ORVA", component("Scenery", "Scenery") + component("EXE", "ORVALauncher.exe"));
    for (const char* stamp : {"20200101-000000-1", "20200101-000000-2", "20200101-000000-3", "20200101-000000-4"})
        write_bytes(add_on.parent_path() / (std::string("add-on.xml.orva-") + stamp + ".bak"), users);
    for (const wchar_t* other : {L"C:\\A\\ORVALauncher.exe", L"C:\\B\\ORVALauncher.exe", L"C:\\C\\ORVALauncher.exe",
                                 L"C:\\D\\ORVALauncher.exe", L"C:\\E\\ORVALauncher.exe"})
        ASSERT_EQ(run({L"register", L"--launcher", other}), outcome::done) << said_text();
    size_t users_backups = 0;
    for (const auto& item : fs::directory_iterator(add_on.parent_path()))
        users_backups += item.path().extension() == L".bak" && read_file(item.path()) == users;
    EXPECT_EQ(users_backups, 4u);
    EXPECT_LE(backups_in(add_on.parent_path()), 4u + 3u) << "our own backups are still pruned";
}

// Documents on a drive that is not there (a share or a cloud folder offline): the simulators that
// keep their add-ons there are named with the reason; FSX, which never uses it, is registered.
TEST_F(Surroundings, AnUnreachableDocumentsFolderCostsOnlyWhatLivesThere)
{
    // From M down: drive aliases (tests/support/drive_alias.h) take Y to N, so that a test that
    // makes one meanwhile cannot make this letter reachable.
    wchar_t free_letter = 0;
    const DWORD drives = ::GetLogicalDrives();
    for (wchar_t letter = L'M'; letter >= L'D' && !free_letter; --letter)
        free_letter = drives & (1u << (letter - L'A')) ? 0 : letter;
    ASSERT_NE(free_letter, 0) << "no free drive letter";
    folders.documents = std::wstring(1, free_letter) + L":\\Documents";
    write_bytes(fsx, others_exe_xml);
    write_bytes(p3d4, ours_exe_xml);
    const auto expected = "Prepar3D v4: Documents (" + orva::narrow(folders.documents.wstring()) +
                          ") cannot be reached: " + system_text(ERROR_PATH_NOT_FOUND);
    for (const wchar_t* command : {L"status", L"register"}) {
        SCOPED_TRACE(orva::narrow(command));
        EXPECT_EQ(run({command}), outcome::not_written) << said_text();
        EXPECT_TRUE(says(expected)) << said_text();
        EXPECT_EQ(read_file(p3d4), ours_exe_xml) << "the entry stays until an add-on.xml can take its place";
    }
    EXPECT_NE(read_file(fsx).find("<Path>" + launcher() + "</Path>"), std::string::npos) << said_text();
}

// Each step of a write failing, as a full disk, a locked file or another drive makes it fail: the
// reason is the true one, never a stale or successful code, and the file is as it was.
TEST_F(Surroundings, EveryFailedWriteIsNamedTruly)
{
    using orva::setup::file_system;
    const auto failing = [](DWORD code) {
        return [code](auto&&...) {
            ::SetLastError(code);
            return FALSE;
        };
    };
    const auto failing_create = [](DWORD code) {
        return [code](auto&&...) {
            ::SetLastError(code);
            return INVALID_HANDLE_VALUE;
        };
    };
    struct failure_case {
        const char* name;
        std::function<void(file_system&)> break_it;
        const char* step;
        DWORD code;                   // the reason is the system's text for it
        const char* reason = nullptr; // or this
        bool file_exists = true;
    };
    const failure_case cases[] = {
        {"a short write",
         [](file_system& f) {
             f.write = [](HANDLE, const void*, DWORD size, DWORD* written) {
                 *written = size / 2;
                 ::SetLastError(ERROR_SUCCESS);
                 return TRUE;
             };
         },
         "writing the new file", 0, "wrote "},
        {"a full disk", [&](file_system& f) { f.write = failing(ERROR_DISK_FULL); }, "writing the new file",
         ERROR_DISK_FULL},
        {"access denied", [&](file_system& f) { f.create = failing_create(ERROR_ACCESS_DENIED); },
         "writing the new file", ERROR_ACCESS_DENIED},
        {"path not found", [&](file_system& f) { f.create = failing_create(ERROR_PATH_NOT_FOUND); },
         "writing the new file", ERROR_PATH_NOT_FOUND},
        {"a sharing violation", [&](file_system& f) { f.move = failing(ERROR_SHARING_VIOLATION); },
         "putting the new file in place", ERROR_SHARING_VIOLATION},
        {"not the same device", [&](file_system& f) { f.move = failing(ERROR_NOT_SAME_DEVICE); },
         "putting the new file in place", ERROR_NOT_SAME_DEVICE},
        {"no reason given", [&](file_system& f) { f.move = failing(ERROR_SUCCESS); }, "putting the new file in place",
         0, "it failed, and the system gave no reason"},
        {"a new file that cannot be moved in place", [&](file_system& f) { f.move = failing(ERROR_ACCESS_DENIED); },
         "putting the new file in place", ERROR_ACCESS_DENIED, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(world / L"AppData");
        fs::create_directories(fsx.parent_path());
        if (c.file_exists)
            write_bytes(fsx, others_exe_xml);
        const auto before = everything();
        c.break_it(files);
        const auto result = run({L"register", L"--launcher", L"C:\\L\\ORVALauncher.exe"});
        files = orva::setup::system_files();
        EXPECT_EQ(result, outcome::not_written) << said_text();
        EXPECT_TRUE(says(std::string(c.step) + ": " + (c.reason ? c.reason : system_text(c.code)))) << said_text();
        EXPECT_FALSE(contains_ignoring_case(said_text(), "success")) << said_text();
        EXPECT_EQ(everything(), before);
    }
}

// A real full disk: a tiny volume that the new file does not fit on. Only root can mount one.
TEST_F(Surroundings, AFullDiskIsSaidAsSuch)
{
    if (!orva::test::wine_unix_name())
        GTEST_SKIP() << "needs Wine to mount a volume";
    const auto volume = world / L"Tiny";
    fs::create_directories(volume);
    const orva::test::scoped_mount tiny("size=16k", volume, world.path());
    if (!tiny.mounted())
        GTEST_SKIP() << "mount refused (not root?): a small full volume cannot be made here";
    folders.app_data = volume;
    fsx = volume / L"Microsoft\\FSX\\exe.xml";
    std::string big = others_exe_xml;
    big.insert(big.find("<SimBase"), "<!-- " + std::string(10000, 'x') + " -->\r\n");
    write_bytes(fsx, big);
    const bool written = read_file(fsx) == big;
    const auto result = run({L"register"});
    const auto said_then = said_text();
    const auto after = read_file(fsx);
    const auto left = tree_of(volume);
    ASSERT_TRUE(written) << "the volume did not take the file itself";
    EXPECT_EQ(result, outcome::not_written) << said_then;
    EXPECT_TRUE(said_then.find("the disk is full") != std::string::npos ||
                said_then.find("There is not enough space on the disk.") != std::string::npos)
        << said_then;
    EXPECT_FALSE(contains_ignoring_case(said_then, "success")) << said_then;
    EXPECT_EQ(after, big);
    EXPECT_EQ(left.size(), 3u) << "Microsoft, FSX and exe.xml, nothing beside it";
}

} // namespace

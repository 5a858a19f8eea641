// The setup tool as one of several programs at a shared file: what others write while it edits
// is never lost, backups keep the history, the file keeps what Windows keeps about it, and what
// the tool says (a dry run's forecast, status and its exit code) is what a real run does.
#include "setup/commands/setup_commands.h"

#include "setup/commands/com_apartment.h"
#include "setup/file_safety/file_replace.h"

#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/setup/tool_run.h"
#include "tests/setup/unix_side.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::setup::replace_moment;

// The file's bytes, read as a program that lets everyone else do anything meanwhile; empty when none.
std::string read_file(const fs::path& file)
{
    orva::unique_file_handle in(::CreateFileW(file.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (in && ::ReadFile(in.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

using orva::test::plain_exe_xml;

// The same file as another program leaves it: one more entry.
std::string with_another_entry(const std::string& bytes)
{
    const std::string end = "</SimBase.Document>";
    return bytes.substr(0, bytes.find(end)) +
           "  <Launch.Addon>\r\n    <Name>Traffic</Name>\r\n    <Path>C:\\Traffic\\traffic.exe</Path>\r\n"
           "  </Launch.Addon>\r\n" +
           end + "\r\n";
}

using orva::test::write_bytes;

// Opens `file` as another program would; an empty handle when Windows keeps it out.
orva::unique_file_handle open_as_another_program(const fs::path& file, DWORD access, DWORD sharing)
{
    return orva::unique_file_handle(
        ::CreateFileW(file.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes `bytes` over `file` with the sharing every well-behaved program uses; false when kept out.
bool write_as_another_program(const fs::path& file, const std::string& bytes)
{
    orva::unique_file_handle out(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return out && ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Reads `file` as the C runtime's fopen does (sharing reading and writing, not deleting).
bool read_as_another_program(const fs::path& file, const std::string&)
{
    return static_cast<bool>(open_as_another_program(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
}

// Writes `bytes` over `file` as a program that knows nothing of Windows' sharing (one on another
// system, over a share) does: a Unix cp, which Wine's sharing never sees. Nothing off Wine.
bool write_ignoring_sharing(const fs::path& file, const std::string& bytes)
{
    const auto source = file.parent_path() / L"other-program.tmp";
    write_bytes(source, bytes);
    const auto copied = orva::test::run_unix_shell("cp " + orva::test::shell_quoted(orva::test::unix_path(source)) +
                                                       " " + orva::test::shell_quoted(orva::test::unix_path(file)),
                                                   file.parent_path().parent_path());
    fs::remove(source);
    return copied == 0;
}

// Everything in the folder, names and bytes.
std::map<std::string, std::string> contents_of(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& item : fs::directory_iterator(folder))
        found[orva::narrow(item.path().filename().wstring())] = read_file(item.path());
    return found;
}

// Our backups of exe.xml, oldest first by their count.
std::vector<fs::path> backups_in(const fs::path& folder, const std::wstring& of = L"exe.xml")
{
    std::vector<std::pair<unsigned long long, fs::path>> found;
    for (const auto& item : fs::directory_iterator(folder)) {
        const auto name = item.path().filename().wstring();
        if (name.rfind(of + L".orva-", 0) != 0 || item.path().extension() != L".bak")
            continue;
        const auto stem = item.path().stem().wstring();
        const auto dash = stem.find_last_of(L'-');
        const auto count = stem.size() - dash - 1 == 6 ? 0 : std::stoull(stem.substr(dash + 1));
        found.emplace_back(count, item.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (const auto& [count, path] : found)
        paths.push_back(path);
    return paths;
}

// A user profile with FSX installed and a plain exe.xml; a hook at the tool's replace.
class FileSafety : public orva::test::tool_profile_test {
protected:
    FileSafety() : tool_profile_test(L"safety") {}
    fs::path exe_xml = folders.app_data / L"Microsoft\\FSX\\exe.xml";
    fs::path folder = exe_xml.parent_path();

    void SetUp() override
    {
        tool_profile_test::SetUp();
        if (HasFatalFailure())
            return;
        write_bytes(tool / L"ORVALauncher.exe", "MZ");
        write_bytes(exe_xml, plain_exe_xml);
    }
    bool says(const char* part) const { return said_text().find(part) != std::string::npos; }
};

// Another program writes while the tool edits: at the moment the tool has read and judged the
// file, and once more just before the swap.
TEST_F(FileSafety, WhatAnotherProgramWritesDuringAnEditIsNeverLost)
{
    struct writer_case {
        const char* name;
        replace_moment when;
        std::function<bool(const fs::path&, const std::string&)> act; // true when the program could
        bool writes; // acts by writing, which the tool's hold keeps out
        bool needs_wine = false;
    };
    const writer_case cases[] = {
        {"a program that only reads, while the tool holds the file", replace_moment::before_check,
         read_as_another_program, false},
        {"a program that respects sharing, while the tool holds the file", replace_moment::before_check,
         write_as_another_program, true},
        {"a program that ignores sharing, while the tool holds the file", replace_moment::before_check,
         write_ignoring_sharing, true, true},
        {"a program that writes between the tool's check and its swap", replace_moment::released,
         write_as_another_program, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_wine && !orva::test::wine_unix_name())
            continue; // off Wine, such a writer is another machine: not something a test can start
        fs::remove_all(folder);
        write_bytes(exe_xml, plain_exe_xml);
        const auto theirs = with_another_entry(plain_exe_xml);
        bool acted = false, reached = false;
        files.reached = [&](replace_moment moment, const fs::path&) {
            if (moment == c.when && !reached) {
                reached = true;
                acted = c.act(exe_xml, theirs);
            }
        };
        const auto result = run({L"register"});
        files.reached = orva::setup::system_files().reached;
        ASSERT_TRUE(reached);
        const bool kept_out = c.writes && c.when == replace_moment::before_check && !c.needs_wine;
        if (!c.writes || kept_out) {
            EXPECT_EQ(acted, !kept_out) << (kept_out ? "a program could write while the tool held the file"
                                                     : "a program could not read while the tool held the file");
            EXPECT_EQ(result, outcome::done) << said_text();
            EXPECT_EQ(backups_in(folder).size(), 1u);
            continue;
        }
        ASSERT_TRUE(acted);
        EXPECT_EQ(result, outcome::not_written) << said_text();
        EXPECT_TRUE(says("changed by another program while being edited; nothing written")) << said_text();
        EXPECT_EQ(read_file(exe_xml), theirs) << "the other program's entry must stay";
        EXPECT_EQ(contents_of(folder).size(), 1u) << "no backup, no new file left beside it";
    }
}

// A new file that another program creates meanwhile is not overwritten either.
TEST_F(FileSafety, AFileCreatedMeanwhileIsNotOverwritten)
{
    fs::remove(exe_xml);
    files.reached = [&](replace_moment moment, const fs::path&) {
        if (moment == replace_moment::before_check)
            write_bytes(exe_xml, plain_exe_xml);
    };
    EXPECT_EQ(run({L"register"}), outcome::not_written) << said_text();
    EXPECT_EQ(read_file(exe_xml), plain_exe_xml);
    EXPECT_EQ(contents_of(folder).size(), 1u);
}

// Each change's backup holds the file as it was, under a name of its own, however close in time
// the changes are and whatever the clock says; the newest three stay.
TEST_F(FileSafety, BackupsKeepTheHistory)
{
    ASSERT_EQ(run({L"register", L"--launcher", L"C:\\A\\ORVALauncher.exe"}), outcome::done) << said_text();
    const auto first = read_file(exe_xml);
    ASSERT_EQ(run({L"register", L"--launcher", L"C:\\B\\ORVALauncher.exe"}), outcome::done) << said_text();
    auto backups = backups_in(folder);
    ASSERT_EQ(backups.size(), 2u) << "two changes within a second, two backups";
    EXPECT_EQ(read_file(backups[0]), plain_exe_xml) << "the file as it was before the tool touched it";
    EXPECT_EQ(read_file(backups[1]), first);

    // Backups stamped later than now (a clock set back, a time zone, daylight saving).
    fs::remove_all(folder);
    write_bytes(exe_xml, plain_exe_xml);
    for (const char* stamp : {"20991231-235957", "20991231-235958", "20991231-235959"})
        write_bytes(folder / (std::string("exe.xml.orva-") + stamp + ".bak"), stamp);
    ASSERT_EQ(run({L"register"}), outcome::done) << said_text();
    backups = backups_in(folder);
    ASSERT_EQ(backups.size(), 3u);
    EXPECT_EQ(read_file(backups[2]), plain_exe_xml) << "the backup just made must stay";
    EXPECT_EQ(read_file(backups[0]), "20991231-235958") << "the oldest goes";
}

// A run that changes nothing, only forecasts, or fails makes no backup and removes none.
TEST_F(FileSafety, RunsThatChangeNothingLeaveTheBackupsAlone)
{
    struct run_case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::function<orva::unique_file_handle()> other_program;
        outcome expected;
    };
    const run_case cases[] = {
        {"held open by a program that does not let it be replaced",
         {L"register"},
         [&] { return open_as_another_program(exe_xml, GENERIC_READ, FILE_SHARE_READ); },
         outcome::not_written},
        {"locked", {L"register"}, [&] { return open_as_another_program(exe_xml, GENERIC_READ, 0); }, outcome::not_written},
        {"read-only",
         {L"register"},
         [&] {
             ::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_READONLY);
             return orva::unique_file_handle();
         },
         outcome::not_written},
        {"dry run", {L"register", L"--dry-run"}, [] { return orva::unique_file_handle(); }, outcome::done},
        {"nothing of ours to remove", {L"unregister"}, [] { return orva::unique_file_handle(); }, outcome::done},
    };
    for (const char* stamp : {"20200101-000000-1", "20210101-000000-2", "20220101-000000-3"})
        write_bytes(folder / (std::string("exe.xml.orva-") + stamp + ".bak"), stamp);
    const auto before = contents_of(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            const auto other = c.other_program();
            EXPECT_EQ(run(c.arguments), c.expected) << said_text();
        }
        ::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(contents_of(folder), before);
    }
}

// The file stays the user's: its attributes survive a change, and a new file another run of the
// tool is writing beside it is not touched.
TEST_F(FileSafety, TheFileKeepsWhatWindowsKeepsAboutIt)
{
    const auto others_new_file = folder / L"exe.xml.orva-new";
    write_bytes(others_new_file, "another run's new file");
    ASSERT_TRUE(::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(::GetFileAttributesW(exe_xml.c_str()) & FILE_ATTRIBUTE_SYSTEM, DWORD(FILE_ATTRIBUTE_SYSTEM))
        << "this file system keeps no attributes";
    EXPECT_EQ(run({L"register"}), outcome::done) << said_text();
    EXPECT_NE(read_file(exe_xml), plain_exe_xml);
    EXPECT_EQ(::GetFileAttributesW(exe_xml.c_str()) & FILE_ATTRIBUTE_SYSTEM, DWORD(FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(read_file(others_new_file), "another run's new file");
}

// A scanner that opens the new file for a moment delays the swap; it does not fail it.
TEST_F(FileSafety, AFileHeldForAMomentIsReplacedOnceLetGo)
{
    orva::unique_file_handle scanner;
    int retries = 0;
    files.reached = [&](replace_moment moment, const fs::path& fresh) {
        if (moment == replace_moment::before_check)
            scanner = open_as_another_program(fresh, GENERIC_READ, FILE_SHARE_READ);
        if (moment == replace_moment::retrying && ++retries == 2)
            scanner.reset();
    };
    EXPECT_EQ(run({L"register"}), outcome::done) << said_text();
    EXPECT_EQ(retries, 2);
    EXPECT_NE(read_file(exe_xml).find("<Name>ORVA</Name>"), std::string::npos);
}

// Another program that holds exe.xml for a moment (a scanner, sharing reading only) is waited out,
// when the tool first opens it and at the swap; one that holds it for good is refused, the file as
// it was, once the wait is over.
TEST_F(FileSafety, AMomentsHoldIsWaitedOutAndAHoldForGoodIsRefused)
{
    struct hold_case {
        const char* name;
        std::optional<replace_moment> from;             // the hold starts there; before the run when none
        std::optional<std::chrono::milliseconds> lasts; // for good when none
    };
    const hold_case cases[] = {
        {"held half a second as the run starts", std::nullopt, std::chrono::milliseconds(500)},
        {"held longer than a second from the swap on", replace_moment::released, std::chrono::milliseconds(1200)},
        {"held for good", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        write_bytes(exe_xml, plain_exe_xml);
        orva::unique_file_handle scanner;
        std::thread letting_go;
        const auto hold = [&] {
            scanner = open_as_another_program(exe_xml, GENERIC_READ, FILE_SHARE_READ);
            ASSERT_TRUE(scanner);
            if (c.lasts)
                letting_go = std::thread([&scanner, lasts = *c.lasts] {
                    std::this_thread::sleep_for(lasts);
                    scanner.reset();
                });
        };
        if (!c.from)
            hold();
        files.reached = [&](replace_moment moment, const fs::path&) {
            if (c.from && moment == *c.from && !scanner && !letting_go.joinable())
                hold();
        };
        const auto started = std::chrono::steady_clock::now();
        const auto result = run({L"register"});
        const auto took = std::chrono::steady_clock::now() - started;
        if (letting_go.joinable())
            letting_go.join();
        scanner.reset();
        files.reached = orva::setup::system_files().reached;
        std::cout << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        if (c.lasts) {
            EXPECT_EQ(result, outcome::done) << said_text();
            EXPECT_NE(read_file(exe_xml).find("<Name>ORVA</Name>"), std::string::npos) << said_text();
            continue;
        }
        EXPECT_EQ(result, outcome::not_written) << said_text();
        EXPECT_TRUE(says("in use by another program, which does not let it be replaced; left untouched")) << said_text();
        EXPECT_EQ(read_file(exe_xml), plain_exe_xml);
        EXPECT_TRUE(backups_in(folder).empty());
    }
}

// What the tool says is what a run does: a dry run forecasts the real run's end, status tells a
// file in use from one that cannot be written, and the exit codes say the same.
TEST_F(FileSafety, ForecastsAndStatusAreTrue)
{
    struct state_case {
        const char* name;
        std::function<orva::unique_file_handle()> prepare;
        outcome status;
        const char* status_says;
        outcome change;
        const char* change_says;
    };
    const state_case cases[] = {
        {"plain", [] { return orva::unique_file_handle(); }, outcome::done, "our entry: absent", outcome::done,
         "our entry added"},
        {"read-only",
         [&] {
             ::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_READONLY);
             return orva::unique_file_handle();
         },
         outcome::done, "our entry: absent", outcome::not_written, "could not be written (the file is read-only"},
        {"locked", [&] { return open_as_another_program(exe_xml, GENERIC_READ, 0); }, outcome::not_written,
         "cannot be read (in use)", outcome::not_written, "cannot be read (in use)"},
        {"open for reading, not to be replaced",
         [&] { return open_as_another_program(exe_xml, GENERIC_READ, FILE_SHARE_READ); }, outcome::done,
         "our entry: absent", outcome::not_written, "in use by another program, which does not let it be replaced"},
        {"not well-formed",
         [&] {
             write_bytes(exe_xml, "<SimBase.Document>");
             return orva::unique_file_handle();
         },
         outcome::not_well_formed, "not well-formed", outcome::not_well_formed, "not well-formed"},
    };
    files.hold_wait = std::chrono::milliseconds(100); // the files held here are held for good
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        write_bytes(exe_xml, plain_exe_xml);
        const auto other = c.prepare();
        EXPECT_EQ(run({L"status"}), c.status) << said_text();
        EXPECT_TRUE(says(c.status_says)) << said_text();
        EXPECT_EQ(run({L"register", L"--dry-run"}), c.change) << said_text();
        EXPECT_TRUE(says(c.change_says)) << said_text();
        EXPECT_EQ(run({L"register"}), c.change) << said_text();
        EXPECT_TRUE(says(c.change_says)) << said_text();
        ::SetFileAttributesW(exe_xml.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Our add-on.xml goes with no backup: it is ours byte for byte and can be made again. An add-on.xml
// of the user's that register updated stays as backups, before register and before unregister,
// and with them the folder; a program that writes our add-on.xml between the tool's check and its
// removal gets its bytes back.
TEST_F(FileSafety, RemovingOurAddOnXmlLosesNothingOfAnyoneElse)
{
    const auto p3d5 = folders.app_data / L"Lockheed Martin\\Prepar3D v5";
    const auto add_on = folders.documents / L"Prepar3D v5 Add-ons\\ORVA\\add-on.xml";
    fs::create_directories(p3d5);
    ASSERT_EQ(run({L"register", L"--dry-run"}), outcome::done) << said_text();
    EXPECT_FALSE(fs::exists(add_on.parent_path())) << "a dry run makes no folder";

    const std::string theirs = "<?xml version=\"1.0\"?>\r\n"
                               "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">\r\n"
                               "  <AddOn.Name>ORVA</AddOn.Name>\r\n"
                               "  <AddOn.Component>\r\n"
                               "    <Category>EXE</Category>\r\n"
                               "    <Path>D:\\Mine\\ORVALauncher.exe</Path>\r\n"
                               "  </AddOn.Component>\r\n"
                               "</SimBase.Document>\r\n";
    write_bytes(add_on, theirs);
    ASSERT_EQ(run({L"register"}), outcome::done) << said_text();
    ASSERT_EQ(run({L"unregister"}), outcome::done) << said_text();
    EXPECT_FALSE(fs::exists(add_on));
    const auto backups = backups_in(add_on.parent_path(), L"add-on.xml");
    ASSERT_EQ(backups.size(), 2u) << "the user's file as it was before register and before unregister";
    EXPECT_EQ(read_file(backups[0]), theirs);
    for (const auto& backup : backups)
        EXPECT_EQ(read_file(backup).rfind("<?xml version=\"1.0\"?>", 0), 0u) << "no copy of ours";

    fs::remove_all(add_on.parent_path());
    ASSERT_EQ(run({L"register"}), outcome::done) << said_text();
    bool reached = false;
    files.reached = [&](replace_moment moment, const fs::path& fresh) {
        if (moment == replace_moment::released && fresh.empty() && !reached) // a removal has no new file
            reached = write_as_another_program(add_on, theirs);
    };
    EXPECT_EQ(run({L"unregister"}), outcome::not_written) << said_text();
    files.reached = orva::setup::system_files().reached;
    ASSERT_TRUE(reached);
    EXPECT_TRUE(says("changed by another program while being edited; nothing written")) << said_text();
    EXPECT_EQ(read_file(add_on), theirs);
    EXPECT_EQ(contents_of(add_on.parent_path()).size(), 1u) << "nothing left beside it";
}

} // namespace

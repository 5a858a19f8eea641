// The setup tool stopped between any two of its file steps (killed, a crash, a power cut): what is
// on disk at that moment holds every simulator file either as it was or as the run leaves it, and
// the next run repairs what was left without losing a byte of anyone's. A stop is taken as the disk
// just before one of the tool's file calls, copied with its hard links and played back for the
// next run, whose port says that the stopped run's process no longer runs.
#include "setup/commands/setup_commands.h"

#include "setup/file_safety/file_replace.h"

#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/setup/tool_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::plain_exe_xml;

const std::string ours_exe_xml = orva::test::exe_xml_with_ours("C:\\L\\ORVALauncher.exe");

using orva::test::write_bytes;

// One file or folder on disk; files that are one file (hard links) share a `same_as`.
struct disk_item {
    bool folder = false;
    std::string bytes;
    std::wstring same_as; // the first name of this file in the snapshot
    bool operator==(const disk_item& o) const { return folder == o.folder && bytes == o.bytes && same_as == o.same_as; }
};
// By path below the profile's folder.
using disk = std::map<std::wstring, disk_item>;

std::optional<std::pair<DWORD, ULONGLONG>> identity_of(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber, (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

disk snapshot(const fs::path& root)
{
    disk found;
    std::map<std::pair<DWORD, ULONGLONG>, std::wstring> names;
    std::error_code ec;
    for (auto item = fs::recursive_directory_iterator(root, ec); !ec && item != fs::recursive_directory_iterator();
         item.increment(ec)) {
        const auto name = fs::relative(item->path(), root).wstring();
        if (item->is_directory()) {
            found[name].folder = true;
            continue;
        }
        // A file the tool has open without sharing (its new file being written) counts as there, empty.
        const orva::unique_file_handle in(::CreateFileW(item->path().c_str(), GENERIC_READ,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        auto& entry = found[name];
        entry.same_as = name;
        if (!in)
            continue;
        entry.bytes = orva::test::read_file(item->path());
        if (const auto id = identity_of(in.get()))
            entry.same_as = names.emplace(*id, name).first->second;
    }
    return found;
}

void play_back(const fs::path& root, const disk& state)
{
    for (const auto& item : fs::directory_iterator(root))
        fs::remove_all(item.path());
    for (const auto& [name, item] : state) {
        if (item.folder)
            fs::create_directories(root / name);
        else if (item.same_as == name)
            write_bytes(root / name, item.bytes);
    }
    for (const auto& [name, item] : state) {
        if (!item.folder && item.same_as != name) {
            ASSERT_TRUE(::CreateHardLinkW((root / name).c_str(), (root / item.same_as).c_str(), nullptr));
        }
    }
}

std::optional<std::string> bytes_at(const disk& state, const std::wstring& name)
{
    const auto item = state.find(name);
    return item == state.end() ? std::nullopt : std::optional<std::string>(item->second.bytes);
}

std::string text_of(const std::optional<std::string>& bytes)
{
    return bytes ? "\"" + *bytes + "\"" : std::string("(no file)");
}

// A user profile with FSX and Prepar3D v4; `world` holds only the profile.
class StoppedRun : public orva::test::tool_profile_test {
protected:
    StoppedRun() : tool_profile_test(L"stopped") {}
    const std::wstring fsx = L"AppData\\Microsoft\\FSX\\exe.xml";
    const std::wstring p3d4 = L"AppData\\Lockheed Martin\\Prepar3D v4\\exe.xml";
    const std::wstring add_on = L"Documents\\Prepar3D v4 Add-ons\\ORVA\\add-on.xml";
    fs::path at(const std::wstring& name) const { return world / name; }
    bool says(const std::string& part) const { return said_text().find(part) != std::string::npos; }
    void clear() { play_back(world.path(), {}); }
    // The next run's port: the processes that left new files beside the files are gone.
    orva::setup::file_system after_a_stop() const
    {
        auto next = orva::setup::system_files();
        next.process_runs = [](DWORD) { return false; };
        return next;
    }
    // The disk before each file call of the tool's, as it was between two of its steps.
    orva::setup::file_system recording(std::vector<disk>& moments) const
    {
        auto recorder = orva::setup::system_files();
        const auto windows = orva::setup::system_files();
        const auto root = world.path();
        // A stop while the new file is being written leaves what a stop before its writing does: a
        // new file of a process that has gone, whatever it holds.
        const auto alike = [](const disk& a, const disk& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
                return x.first == y.first && (x.second == y.second || fs::path(x.first).extension() == L".new");
            });
        };
        auto record = [&moments, root, alike] {
            auto now = snapshot(root);
            if (moments.empty() || !alike(moments.back(), now))
                moments.push_back(std::move(now));
        };
        recorder.create = [=](const wchar_t* name, DWORD access, DWORD sharing, DWORD disposition) {
            record();
            return windows.create(name, access, sharing, disposition);
        };
        recorder.write = [=](HANDLE file, const void* bytes, DWORD size, DWORD* written) {
            record();
            return windows.write(file, bytes, size, written);
        };
        recorder.move = [=](const wchar_t* from, const wchar_t* to, DWORD flags) {
            record();
            return windows.move(from, to, flags);
        };
        recorder.link = [=](const wchar_t* name, const wchar_t* existing) {
            record();
            return windows.link(name, existing);
        };
        recorder.copy = [=](const wchar_t* from, const wchar_t* to, BOOL fail_if_exists) {
            record();
            return windows.copy(from, to, fail_if_exists);
        };
        return recorder;
    }
    std::vector<std::wstring> leftover_new_files() const
    {
        std::vector<std::wstring> found;
        for (const auto& [name, item] : snapshot(world.path()))
            if (fs::path(name).extension() == L".new")
                found.push_back(name);
        return found;
    }
};

// What a run finds, and the command it runs; each is one test, since each plays back every stop.
enum class profile { fsx_plain, fsx_ours, fsx_empty, p3d_ours_in_exe_xml, p3d_registered };
struct stop_case {
    const char* name;
    profile start;
    const wchar_t* command;
};
const stop_case stop_cases[] = {
    {"RegisterInExeXml", profile::fsx_plain, L"register"},
    {"UnregisterFromExeXml", profile::fsx_ours, L"unregister"},
    {"RegisterInAnEmptyExeXml", profile::fsx_empty, L"register"},
    {"RegisterWithAddOnXml", profile::p3d_ours_in_exe_xml, L"register"}, // add-on.xml written, then exe.xml
    {"UnregisterWithAddOnXml", profile::p3d_registered, L"unregister"},  // our add-on.xml removed
};

void PrintTo(const stop_case& c, std::ostream* out)
{
    *out << c.name;
}

class EachStop : public StoppedRun, public ::testing::WithParamInterface<stop_case> {
protected:
    void arrange(profile start)
    {
        switch (start) {
        case profile::fsx_plain: return write_bytes(at(fsx), plain_exe_xml);
        case profile::fsx_ours: return write_bytes(at(fsx), ours_exe_xml);
        case profile::fsx_empty: return write_bytes(at(fsx), "");
        case profile::p3d_ours_in_exe_xml: return write_bytes(at(p3d4), ours_exe_xml);
        case profile::p3d_registered:
            write_bytes(at(p3d4), plain_exe_xml);
            ASSERT_EQ(run({L"register", L"--launcher", L"C:\\L\\ORVALauncher.exe"}), outcome::done) << said_text();
            return;
        }
    }
};

// Stopped before each of its file calls, a register and an unregister leave each file as before or
// as after; the next run ends as an unstopped run would, with the user's exe.xml kept in a backup.
TEST_P(EachStop, EveryFileIsAsBeforeOrAsAfterAndTheNextRunRepairs)
{
    const auto& c = GetParam();
    const std::wstring watched[] = {fsx, p3d4, add_on};
    arrange(c.start);
    auto command = std::vector<std::wstring>{c.command};
    if (command[0] == L"register")
        command.insert(command.end(), {L"--launcher", L"C:\\L\\ORVALauncher.exe"});
    const auto before = snapshot(world.path());
    std::vector<disk> moments;
    files = recording(moments);
    ASSERT_EQ(run(command), outcome::done) << said_text();
    const auto after = snapshot(world.path());
    ASSERT_FALSE(moments.empty()) << "the run made no file call through the port";
    for (size_t stop = 0; stop < moments.size(); ++stop) {
        SCOPED_TRACE("stopped before file call " + std::to_string(stop));
        for (const auto& name : watched) {
            const auto now = bytes_at(moments[stop], name);
            EXPECT_TRUE(now == bytes_at(before, name) || now == bytes_at(after, name))
                << orva::narrow(name) << " holds " << text_of(now);
        }
        play_back(world.path(), moments[stop]);
        files = after_a_stop();
        EXPECT_EQ(run(command), outcome::done) << said_text();
        for (const auto& name : watched)
            EXPECT_EQ(text_of(bytes_at(snapshot(world.path()), name)), text_of(bytes_at(after, name)))
                << orva::narrow(name) << "\n"
                << said_text();
        EXPECT_EQ(leftover_new_files(), std::vector<std::wstring>());
        for (const auto& name : {fsx, p3d4}) {
            const auto users = bytes_at(before, name);
            if (!users || users == bytes_at(after, name))
                continue;
            bool kept = false;
            for (const auto& [other, item] : snapshot(world.path()))
                kept = kept || (fs::path(other).extension() == L".bak" && item.bytes == *users);
            EXPECT_TRUE(kept) << orva::narrow(name) << " as it was is in no backup";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachCommand, EachStop, ::testing::ValuesIn(stop_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// What a stopped run of an earlier version left in the moment its swap had no file: the old file
// under its backup's name and the new one beside it. The next run restores the user's file from
// the backup first and says so; a dry run only says it would.
TEST_F(StoppedRun, AFileLeftMissingBesideItsBackupIsRestoredFirst)
{
    const std::vector<std::wstring> launcher = {L"--launcher", L"C:\\L\\ORVALauncher.exe"};
    struct missing_case {
        const char* name;
        std::wstring file;
        std::string users;
        std::vector<std::wstring> command;
        std::string after; // what the file holds after the run
    };
    const missing_case cases[] = {
        {"register, FSX", fsx, plain_exe_xml, {L"register"}, ""},
        {"unregister, FSX", fsx, ours_exe_xml, {L"unregister"}, plain_exe_xml},
        {"register, Prepar3D v4's add-on.xml", add_on, "", {L"register"}, ""},
        {"a dry run", fsx, plain_exe_xml, {L"register", L"--dry-run"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        auto users = c.users;
        if (c.file == add_on) {
            write_bytes(at(p3d4), plain_exe_xml);
            ASSERT_EQ(run({L"register", L"--launcher", L"C:\\Old\\ORVALauncher.exe"}), outcome::done) << said_text();
            users = orva::test::read_file(at(add_on));
            fs::remove(at(add_on));
            for (const auto& item : fs::directory_iterator(at(add_on).parent_path()))
                fs::remove(item.path());
        }
        const auto backup =
            at(c.file).parent_path() / (fs::path(c.file).filename().wstring() + L".orva-20260101-000000-7.bak");
        const auto stopped_new =
            at(c.file).parent_path() / (fs::path(c.file).filename().wstring() + L".orva-4000000-123-0.new");
        write_bytes(backup, users);
        write_bytes(stopped_new, "the new file, flushed");
        if (c.file != add_on)
            write_bytes(at(p3d4), plain_exe_xml); // another simulator, as a control
        files = after_a_stop();
        auto command = c.command;
        if (command[0] == L"register")
            command.insert(command.end(), launcher.begin(), launcher.end());
        ASSERT_EQ(run(command), outcome::done) << said_text();
        const bool dry = command.size() > 1 && command[1] == L"--dry-run";
        EXPECT_TRUE(says(": missing, while its backup " + orva::narrow(backup.wstring()) +
                         " is there, as a run stopped halfway leaves it: " +
                         (dry ? "would be restored from it first" : "restored from it first")))
            << said_text();
        EXPECT_FALSE(says("created with our entry")) << said_text();
        if (dry) {
            EXPECT_FALSE(fs::exists(at(c.file)));
            EXPECT_EQ(orva::test::read_file(backup), users);
            EXPECT_TRUE(fs::exists(stopped_new));
            EXPECT_TRUE(says("would be changed: our entry added")) << said_text();
            continue;
        }
        const auto now = orva::test::read_file(at(c.file));
        if (!c.after.empty()) {
            EXPECT_EQ(now, c.after) << said_text();
        } else if (c.file == add_on) {
            EXPECT_NE(now.find("<Path>C:\\L\\ORVALauncher.exe</Path>"), std::string::npos) << now;
        } else {
            EXPECT_NE(now.find("<Name>Weather</Name>"), std::string::npos) << "the other add-ons' entries are back\n"
                                                                           << now;
            EXPECT_NE(now.find("<Path>C:\\L\\ORVALauncher.exe</Path>"), std::string::npos) << now;
        }
        EXPECT_FALSE(fs::exists(stopped_new)) << "the stopped run's new file is removed";
        bool kept = false;
        for (const auto& item : fs::directory_iterator(at(c.file).parent_path()))
            kept = kept || (item.path().extension() == L".bak" && orva::test::read_file(item.path()) == users);
        EXPECT_TRUE(kept || now == users) << "the user's file is in no backup";
    }
}

// A new file beside exe.xml is another run's while its process runs: left alone. Once its process
// has gone it is a stopped run's leftover, and removed; so is a backup that is still the file's
// second name, without touching the file.
TEST_F(StoppedRun, OnlyAStoppedRunsLeftoversAreRemoved)
{
    write_bytes(at(fsx), plain_exe_xml);
    const auto others_new = at(fsx).parent_path() / L"exe.xml.orva-4000000-5-0.new";
    const auto linked_backup = at(fsx).parent_path() / L"exe.xml.orva-20260101-000000-1.bak";
    const auto users_file = at(fsx).parent_path() / L"exe.xml.orva-4000001-5-0.new.txt"; // not a name of ours
    write_bytes(others_new, "another run's new file");
    write_bytes(users_file, "the user's");
    ASSERT_TRUE(::CreateHardLinkW(linked_backup.c_str(), at(fsx).c_str(), nullptr));
    for (const bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "its process runs" : "its process has gone");
        files.process_runs = [runs](DWORD) { return runs; };
        const auto result = run({L"register", L"--launcher", L"C:\\L\\ORVALauncher.exe"});
        EXPECT_EQ(fs::exists(others_new), runs);
        EXPECT_EQ(orva::test::read_file(users_file), "the user's");
        if (runs) {
            EXPECT_EQ(result, outcome::not_written) << "two names of one file: " << said_text();
            EXPECT_EQ(orva::test::read_file(at(fsx)), plain_exe_xml);
            continue;
        }
        EXPECT_EQ(result, outcome::done) << said_text();
        EXPECT_FALSE(fs::exists(linked_backup));
        EXPECT_NE(orva::test::read_file(at(fsx)).find("<Name>Weather</Name>"), std::string::npos);
    }
}

} // namespace

#include "launcher/process_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using orva::is_simulator_name;

TEST(SimulatorName, MatchesOnlyTheWatchedFileNames)
{
    struct name_case {
        const char* name;
        bool is_simulator;
    };
    const name_case cases[] = {
        {"FSX.exe", true},
        {"fsx.EXE", true},
        {"fsx.exe", true},
        {"Prepar3D.exe", true},
        {"PREPAR3D.EXE", true},
        {"C:\\Sim\\fsx.exe", true},
        {"C:prepar3d.exe", true},
        {"\\\\server\\share\\Sims:FSX.EXE", true},
        {"fsx.exe.old", false},
        {"fsx", false},
        {"myfsx.exe", false},
        {"prepar3d64.exe", false},
        {"fsx.exe ", false},
        {"C:\\fsx.exe\\other.exe", false},
        {"fsx.ex\xc9", false}, // non-ASCII letters do not fold: 0xC9 is not 'E'
        {"\xe6sx.exe", false},
        {"", false},
        {"\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_simulator_name(c.name), c.is_simulator);
    }
}

// A process list the walk reads through the same function table kernel32 fills.
struct fake_system {
    std::vector<std::string> names;
    bool snapshot_fails = false;
    bool first_fails = false;
    size_t next_index = 0;
    int entries_delivered = 0;
    int closes = 0;
    int bad_size_fields = 0;
};
fake_system fake;
const HANDLE fake_snapshot = reinterpret_cast<HANDLE>(0x4242);

BOOL deliver(orva::process_entry* entry)
{
    if (entry->dwSize != sizeof(orva::process_entry))
        ++fake.bad_size_fields;
    if (fake.next_index >= fake.names.size())
        return FALSE;
    std::memset(entry->szExeFile, 'x', sizeof(entry->szExeFile)); // no stale NUL to lean on
    entry->th32ProcessID = static_cast<DWORD>(100 + fake.next_index);
    const auto& name = fake.names[fake.next_index++];
    std::memcpy(entry->szExeFile, name.c_str(), std::min(name.size() + 1, sizeof(entry->szExeFile)));
    ++fake.entries_delivered;
    return TRUE;
}

HANDLE WINAPI fake_create(DWORD flags, DWORD pid)
{
    EXPECT_EQ(flags, static_cast<DWORD>(TH32CS_SNAPPROCESS));
    EXPECT_EQ(pid, 0u);
    fake.next_index = 0;
    return fake.snapshot_fails ? INVALID_HANDLE_VALUE : fake_snapshot;
}
BOOL WINAPI fake_first(HANDLE h, orva::process_entry* e)
{
    EXPECT_EQ(h, fake_snapshot);
    return fake.first_fails ? FALSE : deliver(e);
}
BOOL WINAPI fake_next(HANDLE h, orva::process_entry* e)
{
    EXPECT_EQ(h, fake_snapshot);
    return deliver(e);
}
BOOL WINAPI fake_close(HANDLE h)
{
    EXPECT_EQ(h, fake_snapshot);
    ++fake.closes;
    return TRUE;
}
const orva::toolhelp_api fake_api = {&fake_create, &fake_first, &fake_next, &fake_close};

class ProcessWalk : public ::testing::Test {
protected:
    void SetUp() override { fake = fake_system{}; }
};

// A list that could not be taken or read tells nothing: the launcher must not take it for a
// simulator that has gone. The snapshot is closed whenever it was taken.
TEST_F(ProcessWalk, AListThatCannotBeReadIsUnknown)
{
    struct failure_case {
        const char* name;
        bool snapshot_fails, first_fails;
        std::vector<std::string> names;
        bool lookup_failed;
        int closes;
    };
    const failure_case cases[] = {
        {"the snapshot fails", true, false, {"fsx.exe"}, false, 0},
        {"the first entry cannot be read", false, true, {"fsx.exe"}, false, 1},
        {"an empty list, which a working system never has", false, false, {}, false, 1},
        {"kernel32's functions were not found", false, false, {"fsx.exe"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = fake_system{};
        fake.snapshot_fails = c.snapshot_fails;
        fake.first_fails = c.first_fails;
        fake.names = c.names;
        ::SetLastError(ERROR_SUCCESS);
        const auto scan = orva::scan_for_simulator(c.lookup_failed ? orva::toolhelp_api{} : fake_api);
        EXPECT_FALSE(scan.readable);
        EXPECT_FALSE(scan.found);
        EXPECT_NE(scan.error, static_cast<DWORD>(ERROR_SUCCESS)) << "a failure always has a code for the trace";
        EXPECT_EQ(fake.closes, c.closes);
        EXPECT_FALSE(orva::simulator_running(c.lookup_failed ? orva::toolhelp_api{} : fake_api));
    }
    fake = fake_system{};
    fake.names = {"System", "explorer.exe"};
    const auto none = orva::scan_for_simulator(fake_api);
    EXPECT_TRUE(none.readable) << "a list that was read and shows no simulator is an answer";
    EXPECT_FALSE(none.found);
}

TEST_F(ProcessWalk, VisitsEveryEntryAndClosesOncePerCall)
{
    fake.names = {"System", "fsx.exe", "explorer.exe", "prepar3d.exe"};
    for (int i = 0; i < 100; ++i)
        fake.names.push_back("svc" + std::to_string(i) + ".exe");
    const int calls = 3;
    for (int call = 1; call <= calls; ++call) {
        EXPECT_TRUE(orva::simulator_running(fake_api));
        EXPECT_EQ(fake.closes, call);
    }
    EXPECT_EQ(fake.entries_delivered, calls * static_cast<int>(fake.names.size()));
    EXPECT_EQ(fake.bad_size_fields, 0);
}

TEST_F(ProcessWalk, FindsASimulatorAtAnyPlace)
{
    fake.names = {"a.exe", "b.exe", "C:\\Games\\Prepar3D.exe"};
    EXPECT_TRUE(orva::simulator_running(fake_api));
    fake.names = {std::string(300, 'x'), "fsx.exe.old", "prepar3d64.exe"}; // an over-long name is cut, not overrun
    EXPECT_FALSE(orva::simulator_running(fake_api));
}

TEST_F(ProcessWalk, NamesTheFirstSimulatorAfterWalkingTheWholeList)
{
    fake.names = {"System", "FSX.exe", "prepar3d.exe", "explorer.exe"};
    const auto scan = orva::scan_for_simulator(fake_api);
    ASSERT_TRUE(scan.found);
    EXPECT_TRUE(scan.readable);
    EXPECT_EQ(scan.found->exe_name, "FSX.exe");
    EXPECT_EQ(scan.found->id, 101u);
    EXPECT_EQ(fake.entries_delivered, 4);
    EXPECT_EQ(fake.closes, 1);

    fake.names = {"System", "fsx.exe.old"};
    EXPECT_FALSE(orva::scan_for_simulator(fake_api).found);
}

// Tool Help names only the file: copies of ORVA.exe are told apart by the file each one's
// process runs, whatever the spelling of its path. The fake file system knows one ORVA.exe
// (identity 1) under many spellings, another folder's (identity 2), and files that do not
// open, whose final paths are then compared.
std::optional<std::wstring> fake_image_path(DWORD id)
{
    static const wchar_t* const images[] = {
        L"C:\\Add On\\ORVA.exe",        // 100: as we spell it
        L"c:\\add on\\orva.EXE",        // 101: letter case
        L"C:\\ADDON~1\\ORVA.exe",       // 102: short name
        L"\\\\?\\C:\\Add On\\ORVA.exe", // 103: long-path prefix
        L"S:\\Add On\\ORVA.exe",        // 104: a subst drive of C:\ (QueryFullProcessImageNameW resolves
                                        //      it on Windows; a mapped drive need not be)
        L"\\\\?\\UNC\\server\\share\\Add On\\ORVA.exe", // 105: a mapped drive's target
        L"C:\\Junction\\ORVA.exe",                      // 106: a junction to C:\Add On
        L"C:\\Link\\ORVA.exe",                          // 107: a symbolic link to the folder
        L"C:\\Other\\ORVA.exe",                         // 108: another folder's
        L"D:\\Locked\\ORVA.exe",                        // 109: does not open: compared by its path
        L"D:\\Locked 2\\ORVA.exe",                      // 110: does not open either
    };
    if (id < 100 || id >= 100 + std::size(images))
        return std::nullopt; // 111 and on: the process cannot be opened
    return std::wstring(images[id - 100]);
}

std::optional<orva::file_identity> fake_identity(const std::wstring& path)
{
    if (path.find(L"Other") != std::wstring::npos)
        return orva::file_identity{7, {2}};
    if (path.find(L"Locked") != std::wstring::npos || path.find(L"Missing") != std::wstring::npos)
        return std::nullopt;
    return orva::file_identity{7, {1}};
}

std::optional<std::wstring> fake_final_path(const std::wstring& path)
{
    if (path.find(L"Missing") != std::wstring::npos)
        return std::nullopt;
    return path; // the fake's files are their own final paths; comparable_path folds the rest
}

const orva::file_system_api fake_files{&fake_identity, &fake_final_path};

TEST_F(ProcessWalk, TellsCopiesOfAnExeApartByTheFileTheyRun)
{
    struct copies_case {
        const char* name;
        std::wstring ours;
        std::vector<DWORD> same_path, unreadable, by_path;
    };
    const copies_case cases[] = {
        {"every spelling of our file is ours; another folder's and unreadable ones are not",
         L"C:\\Add On\\ORVA.exe",
         {100, 101, 102, 103, 104, 105, 106, 107},
         {111},
         {109, 110}},
        {"ours does not open: compared by path, folded as Windows folds names",
         L"\\\\?\\D:\\Locked\\orva.EXE",
         {109},
         {111},
         {109, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.names = {};
        for (int i = 0; i < 12; ++i)
            fake.names.push_back(i % 2 ? "orva.EXE" : "ORVA.exe");
        const auto found = orva::find_running_copies(c.ours, fake_api, &fake_image_path, fake_files);
        EXPECT_EQ(found.same_path, c.same_path);
        EXPECT_EQ(found.unreadable, c.unreadable);
        EXPECT_EQ(found.by_path, c.by_path);
    }
}

TEST_F(ProcessWalk, OnlyProcessesOfTheSameFileNameAreLookedAt)
{
    int reads = 0;
    static int* counter = nullptr;
    counter = &reads;
    fake.names = {"ORVA.exe.old", "ORVA", "MyORVA.exe", "x.exe", "ORVA.exe"};
    const auto found = orva::find_running_copies(
        L"C:\\Add On\\ORVA.exe", fake_api,
        [](DWORD id) -> std::optional<std::wstring> {
            ++*counter;
            return fake_image_path(id);
        },
        fake_files);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(found.same_path, std::vector<DWORD>{104});
}

// Another user's ORVA.exe on a shared machine runs in another Windows session and is not ours,
// whatever file it runs; one whose session cannot be told is looked at as before.
TEST_F(ProcessWalk, OnlyProcessesOfThisSessionAreLookedAt)
{
    fake.names = std::vector<std::string>(12, "ORVA.exe");
    const auto session_of = [](DWORD id) -> std::optional<DWORD> {
        if (id == 101 || id == 111)
            return 2;
        if (id == 102)
            return std::nullopt;
        return 1; // this test's own process too
    };
    const auto found =
        orva::find_running_copies(L"C:\\Add On\\ORVA.exe", fake_api, &fake_image_path, fake_files, session_of);
    EXPECT_EQ(found.same_path, (std::vector<DWORD>{100, 102, 103, 104, 105, 106, 107}));
    EXPECT_TRUE(found.unreadable.empty()) << "another session's process was looked at";
}

// A file ID of all zeros (some network file systems, virtual machines' shared folders) is no
// identity: such files are compared by their final paths.
TEST(FileKey, AnAllZeroFileIdIsNoIdentity)
{
    const orva::file_system_api zero_ids{[](const std::wstring& path) -> std::optional<orva::file_identity> {
                                             if (path.find(L"Real") != std::wstring::npos)
                                                 return orva::file_identity{7, {5}};
                                             return orva::file_identity{7, {}};
                                         },
                                         &fake_final_path};
    const auto key = [&](const wchar_t* path) { return orva::key_of(path, zero_ids); };
    EXPECT_FALSE(key(L"Z:\\Add On\\ORVA.exe").identity);
    EXPECT_FALSE(orva::same_file(key(L"Z:\\Add On\\ORVA.exe"), key(L"Z:\\Other\\ORVA.exe")));
    EXPECT_TRUE(orva::same_file(key(L"Z:\\Add On\\ORVA.exe"), key(L"z:\\add on\\orva.exe")));
    EXPECT_FALSE(orva::same_file(key(L"Z:\\Add On\\ORVA.exe"), key(L"Z:\\Real\\ORVA.exe")));
    EXPECT_TRUE(orva::same_file(key(L"Z:\\Real\\ORVA.exe"), key(L"Z:\\REAL\\orva.exe")));
}

TEST(ToolHelpEntry, SizeFieldMatchesTheArchitecture)
{
#if defined(_M_IX86) || defined(__i386__)
    EXPECT_EQ(sizeof(orva::process_entry), 296u);
#else
    EXPECT_GT(sizeof(orva::process_entry), 296u);
#endif
    const auto& api = orva::system_toolhelp();
    EXPECT_NE(api.create_snapshot, nullptr);
    EXPECT_NE(api.first, nullptr);
    EXPECT_NE(api.next, nullptr);
}

} // namespace

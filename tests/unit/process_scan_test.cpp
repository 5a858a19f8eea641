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
        {"fsx.ex\xc9", false},           // non-ASCII letters do not fold: 0xC9 is not 'E'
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
    std::memset(entry->szExeFile, 'x', sizeof(entry->szExeFile));  // no stale NUL to lean on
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

TEST_F(ProcessWalk, FailuresMeanNoSimulator)
{
    fake.names = {"fsx.exe"};
    fake.snapshot_fails = true;
    EXPECT_FALSE(orva::simulator_running(fake_api));
    EXPECT_EQ(fake.closes, 0);

    fake.snapshot_fails = false;
    fake.first_fails = true;
    EXPECT_FALSE(orva::simulator_running(fake_api));
    EXPECT_EQ(fake.closes, 1);

    fake.first_fails = false;
    fake.names.clear();
    EXPECT_FALSE(orva::simulator_running(fake_api));
    EXPECT_EQ(fake.closes, 2);

    EXPECT_FALSE(orva::simulator_running(orva::toolhelp_api{}));  // lookup failed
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
    fake.names = {std::string(300, 'x'), "fsx.exe.old", "prepar3d64.exe"};  // an over-long name is cut, not overrun
    EXPECT_FALSE(orva::simulator_running(fake_api));
}

TEST_F(ProcessWalk, NamesTheFirstSimulatorAfterWalkingTheWholeList)
{
    fake.names = {"System", "FSX.exe", "prepar3d.exe", "explorer.exe"};
    const auto found = orva::find_simulator(fake_api);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe_name, "FSX.exe");
    EXPECT_EQ(found->id, 101u);
    EXPECT_EQ(fake.entries_delivered, 4);
    EXPECT_EQ(fake.closes, 1);

    fake.names = {"System", "fsx.exe.old"};
    EXPECT_FALSE(orva::find_simulator(fake_api));
    fake.snapshot_fails = true;
    EXPECT_FALSE(orva::find_simulator(fake_api));
}

// Tool Help names only the file: copies of ORVA.exe are told apart by the path each one's
// process gives, in any letter case; one whose path cannot be read is listed as such.
std::optional<std::wstring> fake_image_path(DWORD id)
{
    switch (id) {
    case 100: return std::wstring(L"C:\\Add On\\ORVA.exe");
    case 101: return std::wstring(L"c:\\add on\\orva.EXE");
    case 102: return std::wstring(L"C:\\Other\\ORVA.exe");
    case 103: return std::wstring(L"\\\\?\\C:\\Add On\\ORVA.exe");
    default: return std::nullopt;
    }
}

TEST_F(ProcessWalk, TellsCopiesOfAnExeApartByFullPath)
{
    struct copies_case {
        const char* name;
        std::vector<std::string> names;
        std::vector<DWORD> same_path, unreadable;
    };
    const copies_case cases[] = {
        {"same path in other letter case, and with the long-path prefix", {"ORVA.exe", "orva.exe", "x.exe", "ORVA.EXE"},
         {100, 101, 103}, {}},
        {"same name, other folder", {"x.exe", "x.exe", "ORVA.exe"}, {}, {}},
        {"path cannot be read", {"x.exe", "x.exe", "x.exe", "x.exe", "ORVA.exe"}, {}, {104}},
        {"other names are not even read", {"ORVA.exe.old", "ORVA", "MyORVA.exe", "x.exe", "x.exe"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.names = c.names;
        const auto found = orva::find_running_copies(L"C:\\Add On\\ORVA.exe", fake_api, &fake_image_path);
        EXPECT_EQ(found.same_path, c.same_path);
        EXPECT_EQ(found.unreadable, c.unreadable);
    }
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

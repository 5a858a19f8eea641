// The real launcher's log folder as the environment Windows gives it names it: a full path keeps
// the log there; none, a relative one (which would follow the working folder) or one too long
// keep no log anywhere, and the launcher does its job all the same. The run with a full path is
// the control: it shows that the test sees a log where one is kept.
#include "platform/trace/log_format.h"
#include "tests/support/box_watcher.h"
#include "tests/support/environment_variable.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

// The size of `log` now, 0 when there is none.
std::uintmax_t size_of(const fs::path& log)
{
    std::error_code ec;
    const auto size = fs::file_size(log, ec);
    return ec ? 0 : size;
}

// Whether `log` holds a line of process `pid` after its first `from` bytes: Wine reuses process
// ids, and the prefix's log holds the sessions of every launcher run before (a file that turned
// over meanwhile is read whole).
bool holds_lines_of(const fs::path& log, DWORD pid, std::uintmax_t from = 0)
{
    std::ifstream file(log, std::ios::binary);
    if (size_of(log) >= from)
        file.seekg(static_cast<std::streamoff>(from));
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto record = orva::parse_log_line(line);
        if (record && record->pid == pid)
            return true;
    }
    return false;
}

// Any folder of ours under `root`, however deep.
bool holds_a_log_folder(const fs::path& root)
{
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.path().filename() == orva::log_folder_name)
            return true;
    }
    return false;
}

struct folder_case {
    const char* name;
    // LOCALAPPDATA for the launcher, given the folder it runs in (which holds "local"); empty: none.
    std::function<std::wstring(const fs::path& world)> local_app_data;
    bool log_kept;
};

const folder_case cases[] = {
    {"FullPath", [](const fs::path& world) { return (world / L"local").wstring(); }, true},
    {"Missing", [](const fs::path&) { return std::wstring(); }, false},
    {"Relative", [](const fs::path&) { return std::wstring(L"local"); }, false},
    {"TooLong", [](const fs::path& world) { return (world / L"local" / std::wstring(300, L'x')).wstring(); }, false},
};

void PrintTo(const folder_case& c, std::ostream* out)
{
    *out << c.name;
}

class LauncherLogFolder : public ::testing::TestWithParam<folder_case> {};

TEST_P(LauncherLogFolder, FollowsOnlyAFullPathAndTheLauncherWorksEitherWay)
{
    const auto& c = GetParam();
    const registered_stand_in_control control; // without it the launcher's box is the error box, exit 1
    temp_folder world(L"log folder");
    fs::create_directories(world / L"local");
    const auto prefix_folder = orva::log_folder(); // the prefix's own, read before the change
    const auto prefix_log = prefix_folder ? fs::path(*prefix_folder) / orva::log_file_name : fs::path();
    const auto prefix_log_before = prefix_folder ? size_of(prefix_log) : 0;
    const launcher_install install(world / L"Add On");
    DWORD pid = 0;
    {
        const scoped_environment_variable local(L"LOCALAPPDATA", c.local_app_data(world.path()));
        // No simulator runs: the launcher shows its box, which is answered, and ends.
        child_process launcher(install.exe(), {}, world.path());
        pid = launcher.id();
        EXPECT_TRUE(answer_box(pid, 60s)) << "no box";
        EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
    }
    const fs::path kept = world / L"local" / orva::log_folder_name / orva::log_file_name;
    EXPECT_EQ(holds_lines_of(kept, pid), c.log_kept);
    if (!c.log_kept) {
        EXPECT_FALSE(holds_a_log_folder(world.path())) << "a log folder was made beside the launcher";
        if (prefix_folder) {
            EXPECT_FALSE(holds_lines_of(prefix_log, pid, prefix_log_before))
                << "the launcher kept its log in the prefix's folder after all";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachValue, LauncherLogFolder, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace

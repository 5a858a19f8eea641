#include "tests/support/environment_variable.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include "platform/basics/text.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The fields of one record line.
std::map<std::string, std::string> fields_of(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        const auto equals = field.find('=');
        // The first equals sign splits name from value, so "cmdline=a=b" gives the value "a=b". A
        // piece without one is dropped, and of two fields with the same name the later wins.
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return fields;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(StandInAddon, RecordsHowItWasStartedWhereverItIsToldTo)
{
    orva::test::temp_folder folder(L"addon");
    const auto exe = orva::test::copy_from_bin(L"ORVA.exe", folder.path(), L"Sim.exe");
    fs::create_directories(folder / L"work");
    struct record_case {
        const wchar_t* variable; // ORVA_RECORD, relative to the folder; empty when unset
        const wchar_t* record;   // where the line lands
    };
    const record_case cases[] = {{L"", L"ORVA.record.txt"}, {L"elsewhere.txt", L"elsewhere.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(orva::narrow(c.record));
        // Set before the child starts, since a process gets its environment at creation; the scope
        // of one round keeps it from the next case.
        orva::test::scoped_environment_variable variable(L"ORVA_RECORD",
                                                         *c.variable ? (folder / c.variable).wstring() : L"");
        orva::test::child_process addon(exe, L"--from \"a test\"", folder / L"work");
        // Waiting for the exit first means that the record is complete when it is read.
        ASSERT_EQ(addon.wait(20s), 0u);

        const auto lines = lines_of(orva::test::read_file(folder / c.record));
        ASSERT_EQ(lines.size(), 1u);
        auto fields = fields_of(lines[0]);
        EXPECT_EQ(orva::widen(fields["exe"]), exe.wstring());
        EXPECT_NE(fields["cmdline"].find("--from \"a test\""), std::string::npos) << fields["cmdline"];
        EXPECT_EQ(orva::widen(fields["cwd"]), (folder / L"work").wstring());
        EXPECT_EQ(fields["show"], "-1");
        EXPECT_FALSE(fields["t_us"].empty());
        EXPECT_EQ(fields["pid"], std::to_string(addon.id()));
    }
}

// The three ways the add-on becomes ready for input, as a launcher's wait for it sees them: at
// once; half a second after its process was created, not sooner; never, with a message queue that
// keeps the wait waiting (a program without one is let go at once).
TEST(StandInAddon, BecomesReadyForInputAsItIsTold)
{
    struct readiness_case {
        const char* name;
        const wchar_t* never_ready;
        const wchar_t* ready_after_ms;
        DWORD wait_ms;
        DWORD waited;          // what WaitForInputIdle gives
        long long at_least_us; // ready_us - created_us
    };
    const readiness_case cases[] = {
        {"at once", L"", L"", 30000, 0, 0},
        {"after half a second", L"", L"500", 30000, 0, 500000},
        {"never", L"1", L"", 1000, WAIT_TIMEOUT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orva::test::temp_folder folder(L"addon ready");
        const auto exe = orva::test::copy_from_bin(L"ORVA.exe", folder.path(), L"ORVA.exe");
        // Both variables are needed only while the child is created, so they live just as long as
        // this lambda; the running child is handed out.
        auto addon = [&] {
            const orva::test::scoped_environment_variable never(L"ORVA_NEVER_READY", c.never_ready);
            const orva::test::scoped_environment_variable after(L"ORVA_READY_AFTER_MS", c.ready_after_ms);
            return orva::test::child_process(exe, L"--stay-s 60");
        }();
        // The call gives 0 once the process is ready and WAIT_TIMEOUT when the time runs out, so
        // only the "never" case spends its whole second here.
        EXPECT_EQ(::WaitForInputIdle(addon.handle(), c.wait_ms), c.waited);
        EXPECT_TRUE(addon.running()) << "the wait ended with the add-on, not with its readiness";
        std::vector<std::string> lines;
        // The record may be written after the wait has ended, so the file is polled; `lines` keeps
        // the last content read.
        ASSERT_TRUE(orva::test::eventually(
            [&] { return !(lines = lines_of(orva::test::read_file(folder / L"ORVA.record.txt"))).empty(); }, 30s));
        auto fields = fields_of(lines.front());
        ASSERT_FALSE(fields["created_us"].empty());
        if (c.waited == WAIT_TIMEOUT) {
            EXPECT_EQ(fields.count("ready_us"), 0u);
            continue;
        }
        ASSERT_FALSE(fields["ready_us"].empty());
        // Only a lower bound, as a busy machine may be later: created at 1000000, the delayed case
        // must not be ready before 1500000.
        EXPECT_GE(std::stoll(fields["ready_us"]) - std::stoll(fields["created_us"]), c.at_least_us);
    }
}

} // namespace

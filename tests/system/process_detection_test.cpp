/*
 * Checks the simulator detection against real processes: an idle exe is copied under a chosen
 * name, started, and looked for until it is detected, or listed but ignored, and then ended.
 */
#include "launcher/process_scan.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/process_ids.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using orva::test::child_process;
using orva::test::eventually;

TEST(ProcessDetection, SeesAStandInSimulatorOnlyWhileItRuns)
{
    orva::test::temp_folder folder(L"detect");
    // A simulator already running would spoil the checks for absence, so the test stops here.
    ASSERT_FALSE(orva::simulator_running()) << "a simulator process is already running";

    struct named_case {
        const wchar_t* exe_name;
        bool detected;
    };
    // The last name begins like a detected one, prepar3d, but must not match: the detection may
    // not go by a prefix.
    const named_case cases[] = {{L"Prepar3D.exe", true}, {L"FSX.EXE", true}, {L"prepar3d64.exe", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(orva::test::copy_from_bin(L"stand_in_idle.exe", folder.path(), c.exe_name).string());
        child_process process(folder / c.exe_name, L"60");
        EXPECT_TRUE(process.running());
        if (c.detected) {
            EXPECT_TRUE(eventually([] { return orva::simulator_running(); }, 5s));
        } else {
            // Once it is in the list the detection reads, under its name.
            EXPECT_TRUE(eventually([&] { return orva::test::processes_named(c.exe_name).count(process.id()) > 0; }, 5s));
            EXPECT_FALSE(orva::simulator_running());
        }
        process.end();
        // Without this wait the next case could detect the process that has just been ended.
        EXPECT_TRUE(eventually([] { return !orva::simulator_running(); }, 5s));
    }
}

} // namespace

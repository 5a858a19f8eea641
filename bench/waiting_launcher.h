#pragma once
// The launcher as a simulator session sees it: a stand-in simulator running, the launcher
// started beside the bench's add-on (held while an addon_hold lives), connected and subscribed
// to Sim.
#include "tests/support/scenario.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace orva::bench {

// The stand-in simulator as prepar3d.exe in `folder` (created when missing), once it serves its
// pipe; throws orva::error when it does not.
test::stand_in_simulator serving_simulator(const std::filesystem::path& folder, const std::wstring& arguments);

// The log of the simulator that serving_simulator started in `folder` (the stand-in's exe name and ".log").
std::filesystem::path simulator_log(const std::filesystem::path& folder);

// Returns once the simulator has `count` Sim subscriptions; throws orva::error after `timeout`.
void wait_for_subscriptions(const test::stand_in_simulator& simulator, size_t count, std::chrono::milliseconds timeout);

class waiting_launcher {
public:
    // Returns once the simulator has the launcher's Sim subscription; throws orva::error when
    // that does not happen within 30 s.
    waiting_launcher(const std::filesystem::path& folder, const std::wstring& simulator_arguments = {});

    test::stand_in_simulator& simulator() noexcept { return simulator_; }
    test::child_process& launcher() noexcept { return launcher_; }
    const test::launcher_install& install() const noexcept { return install_; }
    std::filesystem::path simulator_log() const { return bench::simulator_log(folder_); }

private:
    std::filesystem::path folder_;
    test::stand_in_simulator simulator_;
    test::launcher_install install_;
    test::child_process launcher_; // declared last: ended first
};

// The launcher in `folder` (created when missing) beside the bench's add-on as ORVA.exe.
test::launcher_install bench_install(const std::filesystem::path& folder);

// The simulator's QPC stamp of its first Sim = 1 event (group 0, id 333), waiting up to 10 s for
// the simulator to log it; throws when it does not.
long long sim_start_sent_us(const test::stand_in_simulator& simulator);

} // namespace orva::bench

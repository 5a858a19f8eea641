#include "launcher/launcher_logic.h"
#include "platform/error.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using orva::launcher_logic;

// Records every effect in order, so a test reads like the launcher's timeline.
struct fake_ports : orva::launcher_ports {
    std::deque<bool> simulator_answers;  // one per check; the last one repeats
    std::deque<int> open_results;        // 1 true, 0 false, -1 raises
    bool subscribe_raises = false;
    std::vector<std::string> log;

    bool simulator_running() override
    {
        const bool answer = simulator_answers.front();
        if (simulator_answers.size() > 1)
            simulator_answers.pop_front();
        return answer;
    }
    void show_message(const std::wstring& text) override { log.push_back("message:" + narrow(text)); }
    void request_end() override { log.push_back("end"); }
    bool open_connection() override
    {
        log.push_back("open");
        const int result = open_results.empty() ? 1 : open_results.front();
        if (open_results.size() > 1)
            open_results.pop_front();
        if (result < 0)
            throw orva::error(L"Open failed");
        return result == 1;
    }
    bool subscribe_to_sim() override
    {
        log.push_back("subscribe");
        if (subscribe_raises)
            throw orva::error(L"refused");
        return true;
    }
    void arm_watchdog() override { log.push_back("arm"); }
    void report_error(std::exception_ptr e) override { log.push_back("error:" + narrow(orva::describe_exception(e))); }
    void start_addon() override { log.push_back("start"); }

    static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

using log_t = std::vector<std::string>;

TEST(LauncherStart, ChecksOpensAndArmsInEveryCase)
{
    struct start_case {
        const char* name;
        bool simulator;
        int open_result;
        log_t expected;
    };
    const start_case cases[] = {
        {"simulator running", true, 1, {"open", "arm"}},
        {"no simulator: box, end, still Open and arm", false, 0,
         {"message:P3D/FSX process not found. Application can not run.", "end", "open", "arm"}},
        {"Open raises: error reported, watchdog still armed", true, -1, {"open", "error:Open failed", "arm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {c.simulator};
        ports.open_results = {c.open_result};
        launcher_logic logic(ports);
        logic.form_created();
        EXPECT_EQ(ports.log, c.expected);
    }
}

TEST(LauncherWatchdog, EndsWhenTheSimulatorGoesAndRetriesARefusedOpen)
{
    struct tick_case {
        const char* name;
        std::deque<int> open_results;
        bool opened_event;
        log_t expected_after_start;
    };
    const tick_case cases[] = {
        {"accepted: no retry", {1}, false, {"tick", "tick", "end"}},
        {"refused twice then accepted: retries until accepted", {0, 0, 1}, false,
         {"tick", "open", "tick", "open", "end"}},
        {"refused, then OnOpened: no retry", {0}, true, {"subscribe", "tick", "tick", "end"}},
        {"raised: no retry", {-1}, false, {"tick", "tick", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {true, true, true, false};
        ports.open_results = c.open_results;
        launcher_logic logic(ports);
        logic.form_created();
        ports.log.clear();
        if (c.opened_event)
            logic.connection_opened();
        for (int i = 0; i < 3; ++i) {
            if (i < 2)
                ports.log.push_back("tick");
            logic.watchdog_tick();
        }
        EXPECT_EQ(ports.log, c.expected_after_start);
    }
}

TEST(LauncherEvents, OnlySimRunningUnderOurIdStartsTheAddOn)
{
    struct event_case {
        long group, id, data;
        bool starts;
    };
    const event_case cases[] = {
        {0, 333, 1, true}, {7, 333, 1, true}, {-1, 333, 1, true}, {0, 333, 0, false},
        {0, 334, 1, false}, {0, 333, 2, false}, {0, -333, 1, false}, {333, 1, 333, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << c.id << "/" << c.data);
        fake_ports ports;
        ports.simulator_answers = {true};
        launcher_logic logic(ports);
        logic.simulator_event(c.group, c.id, c.data);
        EXPECT_EQ(ports.log, (c.starts ? log_t{"start", "end"} : log_t{}));
    }
}

TEST(LauncherEvents, ASecondQueuedStartSignalStartsNothingMore)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    launcher_logic logic(ports);
    logic.simulator_event(0, 333, 1);
    logic.simulator_event(0, 333, 1);
    EXPECT_EQ(ports.log, (log_t{"start", "end"}));
}

TEST(LauncherEvents, EverySubscriptionIsMadeAndItsErrorsReachTheCaller)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    launcher_logic logic(ports);
    logic.connection_opened();
    logic.connection_opened();
    EXPECT_EQ(ports.log, (log_t{"subscribe", "subscribe"}));

    ports.subscribe_raises = true;  // the event dispatch shows it; the launcher keeps waiting
    EXPECT_THROW(logic.connection_opened(), orva::error);
    logic.watchdog_tick();
    EXPECT_EQ(ports.log.back(), "subscribe");
}

} // namespace

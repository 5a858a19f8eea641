#include "connection/sim_connect_description.h"
#include "platform/basics/unique_handle.h"
#include "tests/standins/control_host.h"
#include "tests/standins/stand_in_simulator.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using orva::event_arguments;
using orva::test::dispatch_call;
using orva::test::hosted_control;
using orva::test::pump_until;
using orva::test::stand_in_simulator;
namespace sc = orva::sim_connect;

constexpr DISPID event_quit = 3;
// Upper limit for waits that normally end much sooner; reaching it means a failure, not a slow
// pass.
constexpr auto hang_guard = 10s;

// The apartment is a member so that it exists before the test body and outlasts the controls,
// which are locals of that body and need COM until they are gone.
class StandInControl : public ::testing::Test {
protected:
    orva::test::sta_apartment apartment;

    // Gives only the method's Boolean answer; a test that cares about the HRESULT or the error
    // text makes the dispatch_call itself.
    static bool open(hosted_control& c, long index = 0)
    {
        return dispatch_call(c.dispatch(), sc::dispid_open, {std::wstring(L"2"), index}).answer();
    }
    // The id 333 is chosen by the caller and comes back as the second argument of each event for
    // this subscription.
    static bool subscribe(hosted_control& c)
    {
        return dispatch_call(c.dispatch(), sc::dispid_subscribe_system_event, {333L, std::wstring(L"Sim")}).answer();
    }
    // `count` is the total with this id since the sink began, not the number still to come, and
    // more than `count` also ends the wait.
    static bool wait_for_events(hosted_control& c, DISPID id, size_t count)
    {
        return pump_until([&] { return c.sink().with_id(id).size() >= count; }, hang_guard);
    }
};

event_arguments sim_event(long group, long id, long data)
{
    return {group, id, data};
}

TEST_F(StandInControl, OpensSubscribesAndReceivesTheSimulatorsEventsInOrder)
{
    // The script holds back until a subscription exists, so that none of its events can be sent
    // too early and be missed.
    stand_in_simulator simulator(L"--group 7 --script \"wait-subscribed; flood 4; sim 1\"");
    hosted_control control;

    ASSERT_TRUE(open(control));
    EXPECT_TRUE(simulator.logged("open name=2 index=0"));
    // Nothing has pumped messages yet, so an event found here would have been raised from within
    // the call, before the caller had its answer.
    EXPECT_TRUE(control.sink().events.empty()) << "raised inside Open";
    ASSERT_TRUE(wait_for_events(control, sc::event_opened, 1));
    const event_arguments opened = {std::wstring(L"Stand-in Simulator"), 4L, 5L, 0L, 0L, 4L, 5L, 0L, 0L, 0L, 0L};
    EXPECT_EQ(control.sink().events.at(0).arguments, opened);

    ASSERT_TRUE(subscribe(control));
    EXPECT_TRUE(simulator.logged("subscribe id=333 name=Sim"));
    EXPECT_TRUE(control.sink().with_id(sc::event_event).empty()) << "raised inside SubscribeSystemEvent";

    // The current state at once, the flood a launcher ignores, then the change.
    ASSERT_TRUE(wait_for_events(control, sc::event_event, 6));
    // One event for the current state 0, four from "flood 4" that alternate between id 334 with 1
    // and id 333 with 0, and one from "sim 1": 1 + 4 + 1 = 6. The group 7 comes from the
    // simulator's option.
    const std::vector<event_arguments> expected = {sim_event(7, 333, 0), sim_event(7, 334, 1), sim_event(7, 333, 0),
                                                   sim_event(7, 334, 1), sim_event(7, 333, 0), sim_event(7, 333, 1)};
    std::vector<event_arguments> received;
    for (const auto& e : control.sink().with_id(sc::event_event))
        received.push_back(e.arguments);
    // Comparing whole lists checks order, number and values at once; a seventh event that had
    // already arrived would fail too.
    EXPECT_EQ(received, expected);
    EXPECT_NE(simulator.log().find("sent event group=7 id=333 data=1 t_us="), std::string::npos);
    EXPECT_EQ(control.sink().with_id(sc::event_opened).size(), 1u);
}

TEST_F(StandInControl, ServesTwoControlsAtOnceAndOpenTwiceDoesNotReconnect)
{
    stand_in_simulator simulator(L"--sim 1");
    hosted_control first, second;
    for (auto* c : {&first, &second}) {
        ASSERT_TRUE(open(*c));
        // The second Open must answer true as well, but leave the existing connection alone.
        ASSERT_TRUE(open(*c));
        ASSERT_TRUE(subscribe(*c));
    }
    for (auto* c : {&first, &second}) {
        ASSERT_TRUE(wait_for_events(*c, sc::event_event, 1));
        // "--sim 1" makes 1 the state reported on subscribing; without a --group option the group
        // is 0.
        EXPECT_EQ(c->sink().with_id(sc::event_event).at(0).arguments, sim_event(0, 333, 1));
        // Counted only after the subscribed event has come, so that pumping has given a second
        // opened event the chance to show up.
        EXPECT_EQ(c->sink().with_id(sc::event_opened).size(), 1u) << "the second Open reconnected";
    }
}

TEST_F(StandInControl, OpenIsFalseWithoutASimulatorAndRetriesLater)
{
    hosted_control control;
    // Index 0 is the one open() asks for, so a simulator left running there would turn the
    // expected refusal into a success.
    ASSERT_FALSE(orva::test::simulator_pipe_serves(0)) << "a stand-in simulator is already running";
    EXPECT_FALSE(open(control));
    EXPECT_FALSE(subscribe(control)) << "subscribed while not connected";

    stand_in_simulator simulator;
    // The same control object is used again: a failed Open must not keep it from connecting later.
    EXPECT_TRUE(open(control));
    EXPECT_TRUE(subscribe(control));
}

TEST_F(StandInControl, AnswersRefusalsAndErrorsOfTheSimulator)
{
    // A call can fail in two ways: it returns S_OK with the answer false, or it returns
    // DISP_E_EXCEPTION with a description. Each case says which of them Open and the subscription
    // after it must show.
    struct failure_case {
        const wchar_t* options;
        HRESULT open_hr;
        bool opened;
        const wchar_t* open_error;
        HRESULT subscribe_hr;
        bool subscribed;
        const wchar_t* subscribe_error;
    };
    const failure_case cases[] = {
        {L"--refuse-ms 600000", S_OK, false, L"", S_OK, false, L""},
        {L"--open-error \"no licence here\"", DISP_E_EXCEPTION, false, L"no licence here", S_OK, false, L""},
        {L"--subscribe-error \"unknown event\"", S_OK, true, L"", DISP_E_EXCEPTION, false, L"unknown event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.options)));
        stand_in_simulator simulator(c.options);
        hosted_control control;

        dispatch_call open(control.dispatch(), sc::dispid_open, {std::wstring(L"2"), 0L});
        EXPECT_EQ(open.hr, c.open_hr);
        EXPECT_EQ(open.description(), c.open_error);
        // A call that failed has no Boolean result to compare, so the answer is read only after
        // S_OK.
        if (open.hr == S_OK) {
            EXPECT_EQ(open.answer(), c.opened);
        }

        dispatch_call subscribe(control.dispatch(), sc::dispid_subscribe_system_event, {333L, std::wstring(L"Sim")});
        EXPECT_EQ(subscribe.hr, c.subscribe_hr);
        EXPECT_EQ(subscribe.description(), c.subscribe_error);
        if (subscribe.hr == S_OK) {
            EXPECT_EQ(subscribe.answer(), c.subscribed);
        }

        // That something does not happen cannot be waited for, so messages are pumped for a fixed
        // time before counting.
        orva::test::pump_for(300ms);
        EXPECT_EQ(control.sink().with_id(sc::event_event).size(), 0u) << "an event after a failed subscription";
    }
}

TEST_F(StandInControl, ChecksItsArgumentsLikeAnAutomationServer)
{
    using orva::test::by_reference_text;
    using orva::test::missing_argument;
    using orva::test::test_argument;
    struct call_case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<test_argument> arguments;
        bool named;
        HRESULT hr;
        // rgvarg holds the arguments in reverse, so with two of them the last has index 0 and the
        // first index 1. The text "nine" for the second argument is therefore reported as 0, the
        // omitted first argument as 1.
        UINT argument_error; // rgvarg index, ~0u when not told
    };
    // No simulator serves index 9: the calls that get through answer false.
    const std::wstring name = L"2";
    // The first two cases must get through, one by converting a text reference and a short, the
    // other with both flag bits set. In the overflow case 1e12 is a number but exceeds 2147483647,
    // the largest 32-bit long, hence a different error than for text.
    const call_case cases[] = {
        {"coercible types", sc::dispid_open, DISPATCH_METHOD, {by_reference_text{name}, short{9}}, false, S_OK, ~0u},
        {"method and get bits", sc::dispid_open, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {name, 9L}, false, S_OK, ~0u},
        {"too few", sc::dispid_open, DISPATCH_METHOD, {name}, false, DISP_E_BADPARAMCOUNT, ~0u},
        {"too many", sc::dispid_open, DISPATCH_METHOD, {name, 9L, 1L}, false, DISP_E_BADPARAMCOUNT, ~0u},
        {"text for a number", sc::dispid_open, DISPATCH_METHOD, {name, std::wstring(L"nine")}, false, DISP_E_TYPEMISMATCH, 0},
        {"number too large", sc::dispid_open, DISPATCH_METHOD, {name, 1e12}, false, DISP_E_OVERFLOW, 0},
        {"first argument left out",
         sc::dispid_open,
         DISPATCH_METHOD,
         {missing_argument{}, 9L},
         false,
         DISP_E_PARAMNOTOPTIONAL,
         1},
        {"text for an event id",
         sc::dispid_subscribe_system_event,
         DISPATCH_METHOD,
         {std::wstring(L"x"), std::wstring(L"Sim")},
         false,
         DISP_E_TYPEMISMATCH,
         1},
        {"named arguments",
         sc::dispid_subscribe_system_event,
         DISPATCH_METHOD,
         {333L, std::wstring(L"Sim")},
         true,
         DISP_E_NONAMEDARGS,
         ~0u},
        {"method read as property", sc::dispid_open, DISPATCH_PROPERTYGET, {name, 9L}, false, DISP_E_MEMBERNOTFOUND, ~0u},
        {"property written", sc::dispid_sim_connect_found, DISPATCH_PROPERTYPUT, {1L}, false, DISP_E_MEMBERNOTFOUND, ~0u},
        {"unknown DispID", 99, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, ~0u},
    };
    // One control takes all the calls in turn, so a rejected call must not disturb the next; none
    // of them connects it.
    hosted_control control;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dispatch_call call(control.dispatch(), c.id, c.arguments, c.flags, c.named);
        EXPECT_EQ(call.hr, c.hr);
        EXPECT_EQ(call.argument_error, c.argument_error);
        if (c.hr == S_OK) {
            EXPECT_FALSE(call.answer());
        }
    }

    struct property_case {
        DISPID id;
        VARTYPE type;
    };
    // The properties must be readable without a connection, and with exactly these types.
    for (const auto& p :
         {property_case{sc::dispid_sim_connect_found, VT_BOOL}, property_case{sc::dispid_data_array_count, VT_I4},
          property_case{sc::dispid_data_value_count, VT_I4}}) {
        SCOPED_TRACE(p.id);
        dispatch_call get(control.dispatch(), p.id, {}, DISPATCH_PROPERTYGET);
        EXPECT_EQ(get.hr, S_OK);
        EXPECT_EQ(V_VT(&get.result), p.type);
    }
}

TEST_F(StandInControl, RaisesOnQuitAndDisconnectsWhenTheSimulatorGoes)
{
    // The process id in the name keeps two test runs at the same time from stopping each other's
    // simulator.
    const std::wstring stop_name = L"orva-standin-test-stop-" + std::to_wstring(::GetCurrentProcessId());
    // A manual-reset event stays signalled until it is reset, so each round resets it before
    // starting its simulator; otherwise an earlier signal could end the new one at once.
    orva::unique_kernel_handle stop(::CreateEventW(nullptr, TRUE, FALSE, stop_name.c_str()));
    ASSERT_TRUE(stop);
    struct ending_case {
        const char* how;
        std::wstring options;
        bool signal_stop;
    };
    const ending_case cases[] = {
        {"quit command", L"--script \"wait-subscribed; wait 200; quit\"", false},
        {"stop event", L"--stop-event " + stop_name, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ::ResetEvent(stop.get());
        stand_in_simulator simulator(c.options);
        hosted_control control;
        ASSERT_TRUE(open(control));
        ASSERT_TRUE(subscribe(control));
        // Signalled only after the subscription, so that the control is connected when the
        // simulator goes.
        if (c.signal_stop)
            ::SetEvent(stop.get());

        ASSERT_TRUE(wait_for_events(control, event_quit, 1));
        EXPECT_TRUE(control.sink().with_id(event_quit).at(0).arguments.empty());
        // The simulator must have exited before Open is tried again below, or that Open could
        // still find it serving.
        EXPECT_EQ(simulator.process().wait(hang_guard), 0u);
        EXPECT_FALSE(subscribe(control));
        EXPECT_FALSE(open(control));
        dispatch_call found(control.dispatch(), sc::dispid_sim_connect_found, {}, DISPATCH_PROPERTYGET);
        EXPECT_EQ(V_BOOL(&found.result), VARIANT_FALSE);
    }
}

TEST_F(StandInControl, SurvivesBeingClosedAndReleasedInsideItsOwnEvent)
{
    stand_in_simulator simulator(L"--sim 1 --script \"wait-subscribed; flood 6\"");
    // The handler below ends the control while the control is still raising the event, so it has
    // to survive the return from its own callback. The hosted_control object itself stays, which
    // keeps the sink readable afterwards.
    auto control = std::make_unique<hosted_control>();
    bool ended = false;
    control->sink().on_event = [&](const orva::test::received_event& e) {
        // What a launcher does when Sim turns 1: it is done with the control.
        if (e.id == sc::event_event && !ended) {
            // Set before end() is called, so that a further event delivered during or after it
            // cannot end the control a second time.
            ended = true;
            control->end();
        }
    };
    ASSERT_TRUE(open(*control));
    ASSERT_TRUE(subscribe(*control));
    ASSERT_TRUE(pump_until([&] { return ended; }, hang_guard));
    orva::test::pump_for(500ms);
    // The current state and "flood 6" could bring seven events; only the one that triggered the
    // end may have been delivered.
    EXPECT_EQ(control->sink().with_id(sc::event_event).size(), 1u) << "events after Close";
}

TEST_F(StandInControl, KeepsItsPersistedStateAndLetsTheDllUnloadOnlyWhenUnused)
{
    using can_unload_function = HRESULT(STDAPICALLTYPE*)();
    const auto can_unload = reinterpret_cast<can_unload_function>(
        reinterpret_cast<void*>(::GetProcAddress(orva::test::control_module(), "DllCanUnloadNow")));
    ASSERT_NE(can_unload, nullptr);
    stand_in_simulator simulator(L"--script \"wait-subscribed; sim 1\"");
    {
        // The inner block releases the control and the persistence interface taken from it, since
        // either reference would keep the DLL in use at the last check.
        hosted_control control;
        ASSERT_TRUE(open(control));
        ASSERT_TRUE(subscribe(control));
        EXPECT_EQ(can_unload(), S_FALSE);

        // Whatever a design hands over comes back unchanged.
        const std::array<std::uint8_t, 16> design = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const auto persist = orva::com_ptr<IUnknown>::copy_from(control.unknown()).query<IPersistStreamInit>();
        orva::com_ptr<IStream> loaded;
        ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, loaded.put()), S_OK);
        ASSERT_EQ(loaded->Write(design.data(), 16, nullptr), S_OK);
        // Writing left the position behind the 16 bytes; Load reads from the current position and
        // would find nothing without going back.
        ASSERT_EQ(loaded->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(persist->Load(loaded.get()), S_OK);
        orva::com_ptr<IStream> saved;
        ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, saved.put()), S_OK);
        ASSERT_EQ(persist->Save(saved.get(), TRUE), S_OK);
        HGLOBAL memory = nullptr;
        // The handle still belongs to the stream, which was created to free it on release, so the
        // test only locks and unlocks it.
        ASSERT_EQ(::GetHGlobalFromStream(saved.get(), &memory), S_OK);
        // Checked before the comparison, which reads 16 bytes from the block and must not run past
        // a shorter one.
        ASSERT_EQ(::GlobalSize(memory), design.size());
        const auto* bytes = static_cast<const std::uint8_t*>(::GlobalLock(memory));
        EXPECT_TRUE(std::equal(design.begin(), design.end(), bytes));
        ::GlobalUnlock(memory);
        // Ended while events may still be on their way: no hang, nothing raised afterwards.
    }
    // With the last reference gone the DLL must agree to be unloaded, even though the control was
    // connected and subscribed when it ended.
    EXPECT_EQ(can_unload(), S_OK);
}

} // namespace

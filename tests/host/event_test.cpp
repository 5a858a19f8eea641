// Events the control raises, through the sink the host advised: checked, converted to the
// table's types and handed to the handler of their own slot, or refused without harm.
#include "connection/sim_connect_control.h"
#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "tests/host/host_fixture.h"
#include "tests/host/incoming_event.h"

#include <climits>
#include <deque>
#include <optional>
#include <thread>

namespace orva::test {
namespace {

// One handler call: the slot the handler was set for and a copy of its arguments, which stays
// readable after the call has returned.
struct delivered {
    size_t slot;
    event_arguments arguments;
};

class event_test : public host_fixture {
protected:
    void SetUp() override
    {
        host_fixture::SetUp();
        // The reporter installed here writes into this fixture, so the one it replaces is kept for
        // TearDown to put back.
        previous_reporter_ =
            set_error_reporter([this](std::exception_ptr e) { reported.push_back(describe_exception(e)); });
    }
    void TearDown() override
    {
        // Restored before the base teardown, so nothing reported from then on reaches `reported`,
        // which dies with the fixture.
        set_error_reporter(std::move(previous_reporter_));
        host_fixture::TearDown();
    }

    // Gives each slot a handler that captures its own slot number by value, so a delivery names
    // the handler that ran and not the DispID raised. A test that wants another handler for a slot
    // must set it after this call, or it is overwritten.
    void record_every_slot(ole_control& host)
    {
        for (size_t slot = 0; slot < host.description().event_count; ++slot)
            host.set_event_handler(slot, [this, slot](const event_arguments& args) {
                deliveries.push_back({slot, args});
            });
    }

    std::vector<delivered> deliveries;
    std::vector<std::wstring> reported;

private:
    error_reporter previous_reporter_;
};

// Sample arguments of the table's types, and the values the handler must then see.
std::vector<incoming> sample_arguments(const control_event& event)
{
    std::vector<incoming> args;
    for (const VARTYPE type : event.params) {
        // The number mixes the event's id with the argument's position, so swapped arguments or
        // mixed-up events show. DispID 4 with its three integers gets 40, 41 and 42; DispID 2 with
        // its two floats gets 20.5 and 21.5.
        const long n = static_cast<long>(args.size()) + 10 * event.id;
        // Types other than VT_I4 and VT_R4 fall through to text, here and in `sample_values`; a
        // new type in the table needs a branch in both.
        args.push_back(type == VT_I4 ? i4(n) : type == VT_R4 ? r4(n + 0.5f) : text(L"text"));
    }
    return args;
}

event_arguments sample_values(const control_event& event)
{
    event_arguments values;
    for (const VARTYPE type : event.params) {
        // Must stay the same formula as in `sample_arguments`: both lists grow by one for each
        // parameter, so their sizes agree at each step.
        const long n = static_cast<long>(values.size()) + 10 * event.id;
        values.push_back(type == VT_I4   ? event_value{n}
                         : type == VT_R4 ? event_value{n + 0.5f}
                                         : event_value{std::wstring(L"text")});
    }
    return values;
}

TEST_F(event_test, EveryEventReachesItsOwnSlotWithItsValues)
{
    sim_connect::control control(parent.get(), place, design_state());
    record_every_slot(control.host());
    control.host().ensure_initialized();
    // The sink is there only once the host has advised it during initialization; the loop
    // dereferences it, so the test stops here without one.
    ASSERT_TRUE(record.sink);

    for (size_t slot = 0; slot < std::size(sim_connect::events); ++slot) {
        const control_event& event = sim_connect::events[slot];
        SCOPED_TRACE(::testing::Message() << "DispID " << event.id);
        // Emptied for each event, so that a size of one below proves that a single handler ran.
        deliveries.clear();
        EXPECT_EQ(incoming_event(sample_arguments(event)).raise(*record.sink.get(), event.id, nullptr), S_OK);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].slot, slot);
        EXPECT_EQ(deliveries[0].arguments, sample_values(event));
    }
}

TEST_F(event_test, OddEventsAreConvertedOrRefusedWithoutHarm)
{
    // Start value of the argument index, which no real position reaches; it tells "not written"
    // apart from index 0.
    constexpr UINT untouched = UINT_MAX;
    struct event_case {
        const char* name;
        DISPID id;
        std::vector<incoming> args;
        HRESULT expected;
        // Empty when no recording handler may run, be it because the event is refused or because
        // its slot has another handler or none.
        std::optional<size_t> slot;
        event_arguments values;
        // Counted as COM stores arguments, last one first: a bad first argument of three has index
        // 2.
        UINT arg_error;
        std::vector<std::wstring> reported;
    };
    // DispID and slot differ here: 4 arrives in slot 3 and 13 in slot 12. DispID 4 takes three
    // integers, so text "42", a short 7 and the float 3.0 arrive as 42, 7 and 3, while 1 << 40
    // exceeds the 2147483647 a Windows `long` can hold.
    const event_case cases[] = {
        {"unbound slot is dropped", 3, {}, S_OK, std::nullopt, {}, untouched, {}},
        {"unknown DispID", 99, {}, DISP_E_MEMBERNOTFOUND, std::nullopt, {}, untouched, {}},
        {"too few arguments", 4, {i4(1), i4(2)}, DISP_E_BADPARAMCOUNT, std::nullopt, {}, untouched, {}},
        {"too many arguments", 4, {i4(1), i4(2), i4(3), i4(4)}, DISP_E_BADPARAMCOUNT, std::nullopt, {}, untouched, {}},
        {"text that is no number", 4, {text(L"abc"), i4(2), i4(3)}, DISP_E_TYPEMISMATCH, std::nullopt, {}, 2, {}},
        {"convertible types", 4, {text(L"42"), i2(7), r4(3.0f)}, S_OK, 3, {42L, 7L, 3L}, untouched, {}},
        // The simulators' "no group", copied unchanged by a control: the system's conversion
        // refuses it on Windows, and the start signal would be lost.
        {"unsigned 0xFFFFFFFF is -1", 4, {ui4(0xFFFFFFFFu), i4(333), i4(1)}, S_OK, 3, {-1L, 333L, 1L}, untouched, {}},
        {"a 64-bit value that fits", 4, {ui8(7), ui8(333), ui8(1)}, S_OK, 3, {7L, 333L, 1L}, untouched, {}},
        {"a 64-bit value that does not fit", 4, {ui8(1ULL << 40), i4(333), i4(1)}, DISP_E_OVERFLOW, std::nullopt, {}, 2, {}},
        {"float from text and integer", 2, {text(L"2.5"), i4(4)}, S_OK, 1, {2.5f, 4.0f}, untouched, {}},
        {"by reference",
         13,
         {i4_by_reference(5), text_in_variant_by_reference(L"METAR")},
         S_OK,
         12,
         {5L, std::wstring(L"METAR")},
         untouched,
         {}},
        {"throwing handler is reported", 8, {i4(1), i4(2)}, S_OK, std::nullopt, {}, untouched, {L"handler failed"}},
    };

    sim_connect::control control(parent.get(), place, design_state());
    record_every_slot(control.host());
    // Takes away the handler set just above, so that DispID 3 finds its slot empty: the event
    // still succeeds, but nothing is delivered.
    control.host().set_event_handler(*event_slot(sim_connect::description, L"OnQuit"), nullptr);
    // Replaces the recording handler, so the row for DispID 8 expects no delivery, only the text
    // in `reported` and S_OK for the control.
    control.host().set_event_handler(*event_slot(sim_connect::description, L"OnAssignedObjectId"),
                                     [](const event_arguments&) { throw error(L"handler failed"); });
    control.host().ensure_initialized();
    ASSERT_TRUE(record.sink);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliveries.clear();
        reported.clear();
        UINT arg_error = untouched;
        EXPECT_EQ(incoming_event(c.args).raise(*record.sink.get(), c.id, &arg_error), c.expected);
        EXPECT_EQ(arg_error, c.arg_error);
        EXPECT_EQ(reported, c.reported);
        if (c.slot) {
            ASSERT_EQ(deliveries.size(), 1u);
            EXPECT_EQ(deliveries[0].slot, *c.slot);
            EXPECT_EQ(deliveries[0].arguments, c.values);
        } else {
            EXPECT_TRUE(deliveries.empty());
        }
    }
}

// A control that raises events on a thread of its own: the sink answers at once, and the
// handler runs later on the GUI thread, from its message loop, with the same values.
TEST_F(event_test, AnEventFromAnotherThreadIsHandledOnTheGuiThread)
{
    sim_connect::control control(parent.get(), place, design_state());
    std::vector<DWORD> handler_threads;
    control.host().set_event_handler(*event_slot(sim_connect::description, L"OnEvent"), [&](const event_arguments& args) {
        handler_threads.push_back(::GetCurrentThreadId());
        deliveries.push_back({3, args});
    });
    control.host().ensure_initialized();
    ASSERT_TRUE(record.sink);

    HRESULT raised = E_FAIL;
    std::thread worker([&] {
        raised = incoming_event({ui4(0xFFFFFFFFu), i4(333), i4(1)}).raise(*record.sink.get(), 4, nullptr);
    });
    // Joining waits without dispatching messages, so a sink that waited for the GUI thread to run
    // the handler would hang here. It also makes `raised` and `deliveries` readable without a
    // lock.
    worker.join();
    EXPECT_EQ(raised, S_OK);
    EXPECT_TRUE(deliveries.empty()) << "handled on the control's thread";

    MSG message;
    // Peeking ends the loop when the queue is empty, where GetMessage would block.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].arguments, (event_arguments{-1L, 333L, 1L}));
    EXPECT_EQ(handler_threads, std::vector<DWORD>{::GetCurrentThreadId()});
}

// Slots are positions in the table, whatever the DispIDs are.
TEST_F(event_test, SlotsFollowTheTableNotTheDispIds)
{
    // The ids run against the order of the table: 7 sits in slot 0 and 3 in slot 1, so neither
    // sorting by id nor using the id as a position gives the right slot.
    static const control_event events[] = {
        {7, L"Seventh", {VT_I4}},
        {3, L"Third", {VT_BSTR}},
    };
    // A copy, so the real table stays as it is and only the events differ from it.
    control_description description = sim_connect::description;
    description.events = events;
    description.event_count = std::size(events);
    EXPECT_EQ(event_slot(description, L"Third"), 1u);
    EXPECT_EQ(event_slot(description, L"OnOpened"), std::nullopt);

    ole_control host(description, design_state(), parent.get(), place);
    record_every_slot(host);
    host.ensure_initialized();
    ASSERT_TRUE(record.sink);
    EXPECT_EQ(incoming_event({text(L"three")}).raise(*record.sink.get(), 3, nullptr), S_OK);
    EXPECT_EQ(incoming_event({i4(7)}).raise(*record.sink.get(), 7, nullptr), S_OK);
    // 1 is a valid slot but no DispID of this table, so it must be refused.
    EXPECT_EQ(incoming_event({}).raise(*record.sink.get(), 1, nullptr), DISP_E_MEMBERNOTFOUND);

    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].slot, 1u);
    EXPECT_EQ(deliveries[0].arguments, event_arguments{std::wstring(L"three")});
    EXPECT_EQ(deliveries[1].slot, 0u);
    EXPECT_EQ(deliveries[1].arguments, event_arguments{7L});
}

} // namespace
} // namespace orva::test

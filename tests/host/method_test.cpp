// Calling the control's methods: what reaches the control, and what comes back.
#include "connection/sim_connect_control.h"
#include "platform/basics/error.h"
#include "tests/host/host_fixture.h"

namespace orva::test {
namespace {

class method_test : public host_fixture {};

// Two calls with opposite argument types, text then number and number then text, so a swapped
// order shows in the types as well as in the values.
TEST_F(method_test, MethodsArriveByDispIdWithArgumentsInOrder)
{
    sim_connect::control control(parent.get(), place, design_state());
    EXPECT_TRUE(control.Open(L"2", 0));
    EXPECT_TRUE(control.SubscribeSystemEvent(333, L"Sim"));

    struct expected_call {
        DISPID id;
        // Each argument is its type and its value as text, in declared order: the number 333 is
        // expected as VT_I4 with L"333".
        std::vector<std::pair<VARTYPE, std::wstring>> arguments;
    };
    const expected_call expected[] = {
        {sim_connect::dispid_open, {{VT_BSTR, L"2"}, {VT_I4, L"0"}}},
        {sim_connect::dispid_subscribe_system_event, {{VT_I4, L"333"}, {VT_BSTR, L"Sim"}}},
    };
    // Stops the test on a wrong count, since the loop indexes record.invokes by the expected
    // calls.
    ASSERT_EQ(record.invokes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const recorded_invoke& call = record.invokes[i];
        EXPECT_EQ(call.id, expected[i].id);
        EXPECT_EQ(call.flags, DISPATCH_METHOD);
        // No argument is passed by name, so position alone tells the control which is which.
        EXPECT_EQ(call.named_count, 0u);
        ASSERT_EQ(call.arguments.size(), expected[i].arguments.size());
        for (size_t a = 0; a < call.arguments.size(); ++a) {
            EXPECT_EQ(call.arguments[a].type, expected[i].arguments[a].first);
            EXPECT_EQ(call.arguments[a].value, expected[i].arguments[a].second);
        }
    }
}

// Each row scripts the fake control's answer, calls Open on a new control and checks either the
// returned bool or the text and code of the thrown error.
TEST_F(method_test, ResultIsCoercedOrFailureBecomesText)
{
    struct outcome_case {
        const char* name;
        HRESULT dispatch_answer;
        HRESULT invoke_result;
        VARTYPE result_type;
        long result_value;
        const wchar_t* exception_text;
        bool deferred;
        bool expected_result;
        const wchar_t* expected_text; // null when the call succeeds
        // Read only when an error is caught; the S_OK of the succeeding rows is never compared.
        HRESULT expected_code;
    };
    // Named strings keep the texts alive, because the rows hold only pointers from c_str().
    const std::wstring denied = hresult_text(E_ACCESSDENIED);
    const std::wstring bad_count = hresult_text(DISP_E_BADPARAMCOUNT);
    // A number other than zero counts as true (7 in the table) and an empty result as false. Both
    // dispatch failures share one text but keep their own codes. DISP_E_EXCEPTION gives way to the
    // exception's code, while another failure such as DISP_E_BADPARAMCOUNT is reported as itself.
    const outcome_case cases[] = {
        {"true", S_OK, S_OK, VT_BOOL, VARIANT_TRUE, L"", false, true, nullptr, S_OK},
        {"false", S_OK, S_OK, VT_BOOL, VARIANT_FALSE, L"", false, false, nullptr, S_OK},
        {"nothing returned", S_OK, S_OK, VT_EMPTY, 0, L"", false, false, nullptr, S_OK},
        {"number coerced", S_OK, S_OK, VT_I4, 7, L"", false, true, nullptr, S_OK},
        {"no dispatch interface", E_NOINTERFACE, S_OK, VT_BOOL, 0, L"", false, false, L"Interface not supported",
         E_NOINTERFACE},
        {"dispatch refused out of process", RPC_E_DISCONNECTED, S_OK, VT_BOOL, 0, L"", false, false,
         L"Interface not supported", RPC_E_DISCONNECTED},
        {"control's description", S_OK, DISP_E_EXCEPTION, VT_EMPTY, 0, L"No simulator", false, false, L"No simulator",
         E_ACCESSDENIED},
        {"description filled in on request", S_OK, DISP_E_EXCEPTION, VT_EMPTY, 0, L"Filled in later", true, false,
         L"Filled in later", E_ACCESSDENIED},
        {"no description: text of its code", S_OK, DISP_E_EXCEPTION, VT_EMPTY, 0, L"", false, false, denied.c_str(),
         E_ACCESSDENIED},
        {"other failure: system text", S_OK, DISP_E_BADPARAMCOUNT, VT_EMPTY, 0, L"", false, false, bad_count.c_str(),
         DISP_E_BADPARAMCOUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.dispatch_answer = c.dispatch_answer;
        script.invoke_result = c.invoke_result;
        script.result_type = c.result_type;
        script.result_value = c.result_value;
        // Set for every row, but expected back only where Invoke answers DISP_E_EXCEPTION; the bad
        // parameter count row shows that it is otherwise ignored.
        script.exception_code = E_ACCESSDENIED;
        script.exception_text = c.exception_text;
        script.deferred_fill_in = c.deferred;
        // Built anew for each row, after the script is set, because a control keeps the outcome of
        // its one request for the dispatch interface.
        sim_connect::control control(parent.get(), place, design_state());
        try {
            EXPECT_EQ(control.Open(L"2", 0), c.expected_result);
            // Reached only when Open returned, so a row that expects a failure text fails here if
            // nothing was thrown.
            EXPECT_EQ(c.expected_text, nullptr) << "no failure";
        } catch (const error& e) {
            // Ends the test before the null text of a succeeding row is compared with the error's
            // text.
            ASSERT_NE(c.expected_text, nullptr) << "unexpected failure: " << e.what();
            EXPECT_EQ(e.text(), c.expected_text);
            EXPECT_EQ(e.code(), c.expected_code);
        }
        // The dispatch interface is asked for once; its absence fails every call the same way.
        if (FAILED(c.dispatch_answer)) {
            EXPECT_THROW(control.SubscribeSystemEvent(333, L"Sim"), error);
        }
    }
}

} // namespace
} // namespace orva::test

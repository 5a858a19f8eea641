// The codes our COM methods and interface queries hand on: the one an exception turns into at
// the edge, and the one QueryInterface really returned.
#include "platform/basics/com_ptr.h"
#include "platform/basics/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace orva {
namespace {

// Each case throws inside a try block and asks for the code within the handler. The function takes
// no argument, so it can only learn of the exception from the handler being run.
TEST(ComEdge, ACaughtExceptionBecomesAFailureCode)
{
    struct exception_case {
        const char* name;
        std::function<void()> raise;
        HRESULT expected;
    };
    // S_OK and S_FALSE both pass SUCCEEDED, so handing either on would tell a COM caller that the
    // failed call had worked; an error carrying one must come out as E_UNEXPECTED.
    const exception_case cases[] = {
        {"ours, with its failure code", [] { throw error(L"denied", E_ACCESSDENIED); }, E_ACCESSDENIED},
        {"ours, carrying S_OK", [] { throw error(L"odd", S_OK); }, E_UNEXPECTED},
        {"ours, carrying S_FALSE", [] { throw error(L"odd", S_FALSE); }, E_UNEXPECTED},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"a standard exception", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
        {"an int", [] { throw 42; }, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (...) {
            EXPECT_EQ(hresult_from_caught_exception(), c.expected);
        }
    }
    // No exception is being handled here, so the function must cope with having none to look at
    // and still give a failure code.
    EXPECT_EQ(hresult_from_caught_exception(), E_UNEXPECTED) << "outside a handler";
}

// An object whose QueryInterface answers as scripted, counting the references it hands out. It
// lives on the stack and is never deleted through IUnknown, which has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class scripted_object final : public IUnknown {
public:
    HRESULT answer = S_OK;
    bool writes_pointer = true; // also on failure, as broken objects do
    // Starts at 1 for the test's own hold on the object; Release only counts down, so reaching 0
    // frees nothing.
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) noexcept override
    {
        *out = writes_pointer ? static_cast<IUnknown*>(this) : nullptr;
        // A pointer written along with a failure code carries no reference, so whoever receives it
        // must not release it.
        if (writes_pointer && SUCCEEDED(answer))
            AddRef();
        return answer;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(--references); }
};
#pragma GCC diagnostic pop

TEST(ComEdge, QueryThrowsWhatQueryInterfaceReturnedAndTryQueryGivesEmpty)
{
    struct query_case {
        const char* name;
        HRESULT answer;
        bool writes_pointer;
        HRESULT expected;
    };
    // The last case pairs S_OK with a null pointer: there is no failure code to pass on, so query
    // must throw E_NOINTERFACE.
    const query_case cases[] = {
        {"given", S_OK, true, S_OK},
        {"refused out of process", RPC_E_DISCONNECTED, false, RPC_E_DISCONNECTED},
        {"refused, leaving a pointer behind", E_ACCESSDENIED, true, E_ACCESSDENIED},
        {"success without a pointer", S_OK, false, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_object object;
        object.answer = c.answer;
        object.writes_pointer = c.writes_pointer;
        {
            const auto held = com_ptr<IUnknown>::copy_from(&object);
            EXPECT_EQ(static_cast<bool>(held.try_query<IUnknown>()), c.expected == S_OK);
            try {
                EXPECT_TRUE(held.query<IUnknown>());
                // Reached only when query did not throw, so a case that expects a failure is
                // caught here.
                EXPECT_EQ(c.expected, S_OK) << "no failure";
            } catch (const error& e) {
                EXPECT_EQ(e.code(), c.expected);
                EXPECT_EQ(e.text(), hresult_text(c.expected));
            }
        }
        // Checked after the inner scope has destroyed the held pointer. Releasing the pointer left
        // behind by the E_ACCESSDENIED case would give 0, and a leaked reference would give 2.
        EXPECT_EQ(object.references, 1) << "every reference taken was given back, and no other";
    }
}

} // namespace
} // namespace orva

/*
 * Gives tests a registered control, a host that creates and loads it, a sink for its events and a
 * way to call its methods. A global test environment registers the control before the tests run. A
 * test then enters an apartment, builds a hosted_control and makes calls through dispatch_call,
 * while events land in the sink. Code that waits must use the pump functions, because a
 * single-threaded apartment gets its messages only when its own thread dispatches them.
 */
#include "tests/standins/control_host.h"

#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "platform/basics/overloaded.h"
#include "platform/ole_host/persisted_state.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>

namespace orva::test {
namespace {

// Registers the control for the machine for the whole test run, and unregisters it after.
class machine_registration final : public ::testing::Environment {
public:
    // A failed registration becomes a fatal failure, upon which gtest runs no tests. The optional
    // then stays empty, so TearDown has nothing to unregister.
    void SetUp() override
    {
        try {
            control_.emplace();
        } catch (const error& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override
    {
        if (control_) {
            EXPECT_EQ(control_->unregister(L"MACHINE"), S_OK); // the command line is case-insensitive
        }
    }
    HMODULE module() const { return control_ ? control_->module() : nullptr; }

private:
    std::optional<registered_stand_in_control> control_;
};

// This runs during static initialisation, ahead of RUN_ALL_TESTS. gtest owns and deletes the
// environment; the pointer is kept only to reach module().
machine_registration* const registration =
    static_cast<machine_registration*>(::testing::AddGlobalTestEnvironment(new machine_registration));

// Takes plain longs and strings only; a by-reference variant counts as another type. The length
// comes from SysStringLen, which is 0 for a null BSTR, so that reads as empty text. Other types
// fail the test but still yield 0, which keeps the later arguments in their places.
event_value as_value(const VARIANT& v)
{
    if (V_VT(&v) == VT_I4)
        return static_cast<long>(V_I4(&v));
    if (V_VT(&v) == VT_BSTR)
        return unique_bstr(std::wstring_view(V_BSTR(&v), ::SysStringLen(V_BSTR(&v)))).str();
    ADD_FAILURE() << "event argument of type " << V_VT(&v);
    return 0L;
}

} // namespace

HRESULT recording_sink::QueryInterface(REFIID iid, void** out) noexcept
{
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == sim_connect::event_iid) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT recording_sink::GetTypeInfoCount(UINT* count) noexcept
{
    *count = 0;
    return S_OK;
}

// Arguments arrive last first, so the loop runs backwards: for an event (a, b), rgvarg holds b, a
// and the indexes go 1, 0. Testing before decrementing keeps the unsigned index from wrapping when
// there are no arguments.
HRESULT recording_sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) noexcept
{
    received_event e{id, {}};
    for (UINT i = params->cArgs; i-- > 0;)
        e.arguments.push_back(as_value(params->rgvarg[i]));
    events.push_back(std::move(e));
    // The handler gets a reference into the events vector, which is valid only until another event
    // is appended. The method is noexcept, so an exception from the handler ends the process.
    if (on_event)
        on_event(events.back());
    return S_OK;
}

std::vector<received_event> recording_sink::with_id(DISPID id) const
{
    std::vector<received_event> found;
    for (const auto& e : events)
        if (e.id == id)
            found.push_back(e);
    return found;
}

// The site call comes before Load, even though this host has no site to give. The sink is
// connected after Load, so events fired while loading are not recorded.
hosted_control::hosted_control()
{
    throw_if_failed(
        ::CoCreateInstance(sim_connect::class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object_.put_void()));
    throw_if_failed(object_->SetClientSite(nullptr));
    const auto persist = object_.query<IPersistStreamInit>();
    throw_if_failed(
        persist->Load(memory_stream({sim_connect::persisted_state.begin(), sim_connect::persisted_state.end()}).get()));
    const auto container = object_.query<IConnectionPointContainer>();
    throw_if_failed(container->FindConnectionPoint(sim_connect::event_iid, events_.put()));
    throw_if_failed(events_->Advise(static_cast<IDispatch*>(&sink_), &cookie_));
    dispatch_ = object_.query<IDispatch>(sim_connect::dispatch_iid);
}

hosted_control::~hosted_control()
{
    end();
}

// The sink is disconnected before Close, so nothing the control fires while closing is recorded.
// Each pointer is tested and then reset, which lets the destructor run after an explicit call.
void hosted_control::end()
{
    if (events_)
        events_->Unadvise(cookie_);
    events_.reset();
    dispatch_.reset();
    if (object_)
        object_->Close(OLECLOSE_NOSAVE);
    object_.reset();
}

dispatch_call::dispatch_call(IDispatch* target, DISPID id, const std::vector<test_argument>& arguments, WORD flags,
                             bool named)
{
    // IDispatch wants the arguments last first: {L"a", 5L} is stored as 5, then "a".
    for (auto a = arguments.rbegin(); a != arguments.rend(); ++a) {
        VARIANTARG& v = reversed_.emplace_back();
        ::VariantInit(&v);
        std::visit(overloaded{
                       [&](long n) { V_VT(&v) = VT_I4, V_I4(&v) = n; },
                       [&](short n) { V_VT(&v) = VT_I2, V_I2(&v) = n; },
                       [&](double n) { V_VT(&v) = VT_R8, V_R8(&v) = n; },
                       [&](const std::wstring& s) { V_VT(&v) = VT_BSTR, V_BSTR(&v) = ::SysAllocString(s.c_str()); },
                       [&](const by_reference_text& r) {
                           // The variant keeps the address of this slot. A deque does not move its
                           // elements when it grows at the end, so earlier addresses hold while
                           // more arguments are added.
                           BSTR* slot = referenced_.emplace_back().put();
                           *slot = ::SysAllocString(r.text.c_str());
                           V_VT(&v) = VT_BYREF | VT_BSTR, V_BSTRREF(&v) = slot;
                       },
                       [&](missing_argument) { V_VT(&v) = VT_ERROR, V_ERROR(&v) = DISP_E_PARAMNOTFOUND; },
                   },
                   *a);
    }
    // With `named` set, DISPID 0 is paired with rgvarg[0], the last argument in declaration order;
    // the others stay positional.
    DISPID named_id = 0;
    DISPPARAMS params{reversed_.empty() ? nullptr : reversed_.data(), named ? &named_id : nullptr,
                      static_cast<UINT>(reversed_.size()), named ? 1u : 0u};
    hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, &argument_error);
    exception.fill_in();
}

// VariantClear frees the plain strings but not by-reference ones, which belong to referenced_.
dispatch_call::~dispatch_call()
{
    for (auto& v : reversed_)
        ::VariantClear(&v);
}

// EXPECT_EQ does not stop the test, so the type is checked again before the value is read. Only
// VARIANT_TRUE, which is -1, counts as true; a value of 1 does not.
bool dispatch_call::answer() const
{
    EXPECT_EQ(hr, S_OK) << description();
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    return V_VT(&result) == VT_BOOL && V_BOOL(&result) == VARIANT_TRUE;
}

std::wstring dispatch_call::description() const
{
    return exception.bstrDescription ? std::wstring(exception.bstrDescription) : std::wstring();
}

// Messages are drained before the condition is checked, and the deadline comes last, so even a
// zero timeout dispatches and checks once. Each wait lasts at most 20 ms, so a condition that
// changes without a message is still noticed.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void pump_for(std::chrono::milliseconds duration)
{
    pump_until([] { return false; }, duration);
}

HMODULE control_module()
{
    return registration->module();
}

// If this throws, the destructor does not run, so CoUninitialize is not called for a failed start.
sta_apartment::sta_apartment()
{
    throw_if_failed(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

sta_apartment::~sta_apartment()
{
    ::CoUninitialize();
}

} // namespace orva::test

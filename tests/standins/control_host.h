#pragma once
// The smallest host of the stand-in control a test needs: the control registered for the
// machine (as Wine's COM requires), created by CoCreateInstance on an STA thread that pumps
// messages, loaded with its persisted state, and a sink that records its events.
#include "platform/basics/com_ptr.h"
#include "platform/basics/com_values.h"
#include "platform/ole_host/control_description.h"

#include <ocidl.h>
#include <ole2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orva::test {

struct received_event {
    DISPID id;
    event_arguments arguments; // in declaration order
};

// COM interfaces have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Answers the control's event interface and keeps what it is told.
class recording_sink final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; } // lives in its host
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override;

    std::vector<received_event> events;
    // Called after each event is recorded, inside the control's call: where a host reacts.
    std::function<void(const received_event&)> on_event;
    // The events with this DispID, in order.
    std::vector<received_event> with_id(DISPID id) const;
};
#pragma GCC diagnostic pop

class hosted_control {
public:
    hosted_control();
    hosted_control(const hosted_control&) = delete;
    hosted_control& operator=(const hosted_control&) = delete;
    ~hosted_control();

    IDispatch* dispatch() const { return dispatch_.get(); }
    IUnknown* unknown() const { return object_.get(); }
    recording_sink& sink() { return sink_; }
    // Closes and releases the control now.
    void end();

private:
    recording_sink sink_;
    com_ptr<IOleObject> object_;
    com_ptr<IDispatch> dispatch_;
    com_ptr<IConnectionPoint> events_;
    DWORD cookie_ = 0;
};

// One IDispatch::Invoke, with arguments given in declaration order.
struct by_reference_text {
    std::wstring text;
};
struct missing_argument {};
using test_argument = std::variant<long, short, double, std::wstring, by_reference_text, missing_argument>;

class dispatch_call {
public:
    dispatch_call(IDispatch* target, DISPID id, const std::vector<test_argument>& arguments,
                  WORD flags = DISPATCH_METHOD, bool named = false);
    dispatch_call(const dispatch_call&) = delete;
    dispatch_call& operator=(const dispatch_call&) = delete;
    ~dispatch_call();

    HRESULT hr = E_FAIL;
    unique_variant result;
    unique_excepinfo exception;
    UINT argument_error = ~0u;

    // The method's VARIANT_BOOL answer; fails the test when there is none.
    bool answer() const;
    std::wstring description() const;

private:
    std::vector<VARIANTARG> reversed_;
    std::deque<unique_bstr> referenced_;
};

// Dispatches this thread's messages until `condition` holds or `timeout` passes.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// Dispatches this thread's messages for a while, for "nothing more arrives" checks.
void pump_for(std::chrono::milliseconds duration);

// The stand-in control's DLL as the registration loaded it, for its exports.
HMODULE control_module();

// COM on this thread, single-threaded apartment.
class sta_apartment {
public:
    sta_apartment();
    sta_apartment(const sta_apartment&) = delete;
    sta_apartment& operator=(const sta_apartment&) = delete;
    ~sta_apartment();
};

} // namespace orva::test

#include "platform/ole_host/ole_control.h"

#include "platform/basics/com_ptr.h"
#include "platform/end/end_guard.h"
#include "platform/basics/error.h"
#include "platform/window/gui_handoff.h"
#include "platform/ole_host/advise_connection.h"
#include "platform/ole_host/client_site.h"
#include "platform/ole_host/dispatch_call.h"
#include "platform/ole_host/event_sink.h"
#include "platform/ole_host/persisted_state.h"
#include "platform/trace/trace.h"

#include <olectl.h>

#include <exception>
#include <optional>

namespace orva {
namespace {

// A deliberate leak of one reference: the sink (with the hand-over it owns) and the client site
// live until the process ends. Field controls keep receive threads of their own, some do not
// stop them in Close, and such a thread goes on calling what it was given (the sink, the site's
// OnChanged) after Unadvise and the last Release; an object deleted then would be a crash at
// exit. Detached, they answer and reach nothing.
template <typename Object>
void keep_until_process_end(Object& object) noexcept
{
    object.AddRef();
}

} // namespace

struct ole_control::state {
    enum class phase { created, initializing, ready, failed, torn_down };

    // Marks a call into the control; the outermost one to return carries out a teardown that
    // was asked for while it ran. Holds the state so that it outlives its owner until then.
    class call_scope {
    public:
        explicit call_scope(std::shared_ptr<state> s) noexcept : state_(std::move(s)) { ++state_->calls_running; }
        call_scope(const call_scope&) = delete;
        call_scope& operator=(const call_scope&) = delete;
        ~call_scope()
        {
            if (--state_->calls_running == 0 && state_->teardown_waiting)
                state_->teardown();
        }

    private:
        std::shared_ptr<state> state_;
    };

    state(const control_description& of_class, std::vector<std::uint8_t> design_state, HWND window, RECT rect,
          container_ambience ambience);
    ~state() { teardown(); }

    void initialize();
    DWORD misc_status() const;
    void set_client_site();
    void connect_events();
    void activate_in_place();
    IDispatch& dispatch();
    void release_when_idle() noexcept;
    void teardown() noexcept;

    control_description description;
    std::vector<std::uint8_t> persisted_state;
    HWND parent;
    RECT place;

    com_ptr<IUnknown> control;
    com_ptr<IOleObject> ole_object;
    com_ptr<client_site> site;
    com_ptr<event_sink> sink;
    advise_connection events;
    advise_connection property_changes;
    com_ptr<IOleInPlaceObject> in_place_object;
    std::optional<HRESULT> dispatch_query; // set by the first call that needs the interface
    com_ptr<IDispatch> dispatch_interface;

    phase current = phase::created;
    bool site_set = false;
    std::exception_ptr failure;

    // Calls of ours into the control that have not returned yet; the control may re-enter us
    // (raise events, pump messages) inside any of them.
    int calls_running = 0;
    bool teardown_waiting = false;
    bool tearing_down = false;
};

ole_control::state::state(const control_description& of_class, std::vector<std::uint8_t> design_state, HWND window,
                          RECT rect, container_ambience ambience)
    : description(of_class), persisted_state(std::move(design_state)), parent(window), place(rect)
{
    // Every call into the control is named for the end's guard, from its making on: a control
    // stuck there (its DLL's start, its class factory) must not outlive the simulator either.
    {
        const guarded_call call(L"CreateInstance");
        throw_if_failed(::CoCreateInstance(description.class_id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                           IID_IUnknown, control.put_void()));
    }
    // QueryInterface's own code, not a plain E_NOINTERFACE: a control served out of process
    // refuses with the RPC code that says why.
    {
        const guarded_call call(L"QueryInterface");
        ole_object = control.query<IOleObject>();
    }
    site = make_com<client_site>(parent, place, std::move(ambience));
    keep_until_process_end(*site.get());
    sink = make_com<event_sink>(description, std::make_shared<gui_handoff>());
    keep_until_process_end(*sink.get());
}

// The order a container owes its control: site first only when the control asks for it (it may
// read ambient properties while loading), then its state, then our sink before activation so no
// event raised while activating is lost.
void ole_control::state::initialize()
{
    current = phase::initializing;
    site->set_control(control.get());
    const bool site_first = (misc_status() & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (site_first)
        set_client_site();
    load_persisted_state(*control.get(), persisted_state); // names each of its calls
    if (!site_first)
        set_client_site();
    connect_events();
    activate_in_place();
    if (current == phase::initializing)
        current = phase::ready;
}

DWORD ole_control::state::misc_status() const
{
    DWORD status = 0;
    const guarded_call call(L"GetMiscStatus");
    const HRESULT hr = ole_object->GetMiscStatus(DVASPECT_CONTENT, &status);
    if (hr == OLE_S_USEREG)
        return SUCCEEDED(::OleRegGetMiscStatus(description.class_id, DVASPECT_CONTENT, &status)) ? status : 0;
    // A control that cannot say has no special needs.
    return SUCCEEDED(hr) ? status : 0;
}

void ole_control::state::set_client_site()
{
    const guarded_call call(L"SetClientSite");
    throw_if_failed(ole_object->SetClientSite(site.get()));
    site_set = true;
}

// A control without the event connection point simply raises no events; one that has it but
// refuses our sink is broken, and that is an error.
void ole_control::state::connect_events()
{
    const guarded_call call(L"Advise");
    IUnknown& object = *control.get();
    const HRESULT hr = events.connect(object, description.event_iid, *static_cast<IDispatch*>(sink.get()));
    if (hr == CONNECT_E_NOCONNECTION)
        trace(L"the control offers no connection point for its events: none of them can arrive");
    else
        throw_if_failed(hr);
    // Property changes are only acknowledged; a control that will not tell us loses nothing.
    property_changes.connect(object, IID_IPropertyNotifySink, *static_cast<IPropertyNotifySink*>(site.get()));
}

void ole_control::state::activate_in_place()
{
    {
        const guarded_call call(L"DoVerb");
        throw_if_failed(ole_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, parent, &place));
    }
    {
        const guarded_call call(L"QueryInterface");
        in_place_object = control.try_query<IOleInPlaceObject>();
    }
    site->set_in_place_object(in_place_object);
}

IDispatch& ole_control::state::dispatch()
{
    if (!dispatch_query) {
        const guarded_call call(L"QueryInterface");
        dispatch_query = control.query_into(dispatch_interface, description.dispatch_iid);
    }
    // The text users know this failure by; the code is what the control answered.
    if (FAILED(*dispatch_query))
        throw error(L"Interface not supported", *dispatch_query);
    return *dispatch_interface.get();
}

// Inside a call the control is left as it is, but its events already reach nothing.
void ole_control::state::release_when_idle() noexcept
{
    if (calls_running == 0) {
        teardown();
        return;
    }
    sink->detach();
    teardown_waiting = true;
}

// The reverse of the set-up: nothing of ours is called any more, then the control leaves its
// place, closes, loses our sinks and its site, and is released. Failures of the individual
// steps are ignored on purpose: the control is going away either way.
void ole_control::state::teardown() noexcept
{
    if (tearing_down || current == phase::torn_down)
        return;
    tearing_down = true;
    // Each call is named for the end's bound: a control may never return from any of them.
    if (sink)
        sink->detach();
    if (in_place_object) {
        const guarded_call call(L"InPlaceDeactivate");
        in_place_object->InPlaceDeactivate();
    }
    if (ole_object && current != phase::created) {
        const guarded_call call(L"Close");
        ole_object->Close(OLECLOSE_NOSAVE);
    }
    {
        const guarded_call call(L"Unadvise");
        property_changes.disconnect();
        events.disconnect();
    }
    if (ole_object && site_set) {
        const guarded_call call(L"SetClientSite(nullptr)");
        ole_object->SetClientSite(nullptr);
    }
    site_set = false;
    if (site)
        site->detach();
    {
        const guarded_call call(L"Release");
        in_place_object.reset();
        dispatch_interface.reset();
        ole_object.reset();
        control.reset();
    }
    current = phase::torn_down;
    tearing_down = false;
}

// ole_control ---------------------------------------------------------------------------------

ole_control::ole_control(const control_description& description, std::vector<std::uint8_t> persisted_state, HWND parent,
                         RECT place, container_ambience ambience)
    : state_(std::make_shared<state>(description, std::move(persisted_state), parent, place, std::move(ambience)))
{
}

ole_control::~ole_control()
{
    if (state_)
        state_->release_when_idle();
}

ole_control::ole_control(ole_control&&) noexcept = default;
ole_control& ole_control::operator=(ole_control&& other) noexcept
{
    if (this != &other) {
        if (state_)
            state_->release_when_idle();
        state_ = std::move(other.state_);
    }
    return *this;
}

void ole_control::set_event_handler(size_t slot, event_handler handler)
{
    state_->sink->set_handler(slot, std::move(handler));
}

void ole_control::detach_handlers() noexcept
{
    state_->sink->detach();
}

void ole_control::ensure_initialized()
{
    switch (state_->current) {
    case state::phase::ready:
    case state::phase::initializing: // a call from an event raised while the control activates
        return;
    case state::phase::failed: std::rethrow_exception(state_->failure);
    case state::phase::torn_down: throw error(L"The control has been closed", E_UNEXPECTED);
    case state::phase::created: break;
    }
    const state::call_scope call(state_);
    try {
        state_->initialize();
    } catch (...) {
        state_->teardown();
        state_->current = state::phase::failed;
        state_->failure = std::current_exception();
        throw;
    }
}

bool ole_control::invoke_bool(DISPID id, std::initializer_list<method_argument> args)
{
    ensure_initialized();
    const state::call_scope call(state_);
    return invoke_bool_method(state_->dispatch(), id, args);
}

bool ole_control::initialization_failed() const noexcept
{
    return state_->current == state::phase::failed;
}

const control_description& ole_control::description() const noexcept
{
    return state_->description;
}

} // namespace orva

// The control's identity and lifetime, its connection point, and the delivery of what the
// simulator pushes as events on the GUI thread.
#include "stand_ins/control/connection_control.h"

#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/basics/text.h"
#include "stand_ins/control/debug_note.h"
#include "stand_ins/control/dispatch_arguments.h"
#include "stand_ins/control/lingering_thread.h"

#include <chrono>

namespace orva::stand_in {
namespace {

constexpr DISPID event_quit = 3;

template <typename... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

} // namespace

com_ptr<IUnknown> connection_control::create()
{
    return com_ptr<IUnknown>::attach(static_cast<IOleObject*>(new connection_control()));
}

connection_control::connection_control()
    : modes_(misbehaviour_from_environment()), extent_{2646, 1323} // about 100 x 50 pixels, in HIMETRIC
{
    std::copy(sim_connect::persisted_state.begin(), sim_connect::persisted_state.end(), persisted_.begin());
}

connection_control::~connection_control()
{
    tear_down();
}

HRESULT connection_control::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
        *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IDispatch || iid == sim_connect::dispatch_iid)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG connection_control::AddRef() noexcept
{
    return ++references_;
}

ULONG connection_control::Release() noexcept
{
    const ULONG left = --references_;
    if (left == 0) {
        rules_.must_be_outside_calls(L"released while one of its own calls still runs");
        const bool thread_lingers = modes_.lingering_thread;
        delete this;
        if (thread_lingers)
            lingering_thread::control_released();
    }
    return left;
}

HRESULT connection_control::EnumConnectionPoints(IEnumConnectionPoints** out) noexcept
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT connection_control::FindConnectionPoint(REFIID iid, IConnectionPoint** out) noexcept
{
    if (!out)
        return E_POINTER;
    if (iid != sim_connect::event_iid || modes_.no_connection_point) {
        *out = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *out = &connection_point_;
    connection_point_.AddRef();
    return S_OK;
}

event_window& connection_control::events_window()
{
    if (!event_window_)
        event_window_ = std::make_unique<event_window>(static_cast<event_window_owner&>(*this));
    return *event_window_;
}

void connection_control::push(pushed_message message) noexcept
{
    // Against the rules: raised right here on the reader thread, into sinks that live in the
    // GUI thread's apartment. The simulator's going still goes through the GUI thread.
    if (modes_.worker_thread_events && !std::holds_alternative<link_broken>(message)) {
        try {
            deliver(message);
        } catch (...) {
        }
        return;
    }
    try {
        std::lock_guard lock(pushed_lock_);
        pushed_.push_back(std::move(message));
    } catch (...) {
        return; // out of memory on the reader thread: the event is lost, the host lives on
    }
    event_window_->wake();
}

void connection_control::on_wake() noexcept
{
    // A sink may release the control while it handles an event.
    AddRef();
    try {
        deliver_pushed_messages();
    } catch (...) {
        report_error(std::current_exception());
    }
    Release();
}

void connection_control::deliver_pushed_messages()
{
    // A sink that pumps messages (a message box) must not get the next event in the middle
    // of the one it handles; the outer loop delivers it afterwards.
    if (delivering_)
        return;
    delivering_ = true;
    try {
        while (freeze_count_ == 0) {
            const auto message = next_pushed_message();
            if (!message)
                break;
            deliver(*message);
        }
    } catch (...) {
        delivering_ = false;
        throw;
    }
    delivering_ = false;
}

// What the simulator answers a request with comes a moment after the reply; some controls
// raise it before the call returns. Waits for the first message, then raises all that came.
void connection_control::deliver_inside_call(const wchar_t* call)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + 2s;
    for (;;) {
        {
            std::lock_guard lock(pushed_lock_);
            if (!pushed_.empty())
                break;
        }
        if (steady_clock::now() >= deadline)
            return;
        ::Sleep(5);
    }
    note((std::wstring(L"raises events inside ") + call).c_str());
    while (const auto message = next_pushed_message())
        deliver(*message);
}

std::optional<pushed_message> connection_control::next_pushed_message()
{
    std::lock_guard lock(pushed_lock_);
    if (pushed_.empty())
        return std::nullopt;
    auto message = std::move(pushed_.front());
    pushed_.pop_front();
    return message;
}

void connection_control::deliver(const pushed_message& message)
{
    outgoing_arguments arguments;
    std::visit(overloaded{
                   [&](const opened_message& m) {
                       std::wstring name = widen(m.application_name);
                       if (modes_.odd_name)
                           name += std::wstring(L"\0\a\x1B[2J\r\nsecond line", 19);
                       arguments.add(name);
                       for (const long n : m.numbers)
                           arguments.add(n);
                       raise(sim_connect::event_opened, arguments);
                   },
                   [&](const event_message& m) {
                       arguments.add(m.group).add(m.id).add(m.data);
                       raise(sim_connect::event_event, arguments);
                   },
                   [&](const link_broken&) {
                       // The simulator has gone: disconnected, quietly, apart from OnQuit.
                       drop_link();
                       raise(event_quit, arguments);
                   },
               },
               message);
}

void connection_control::raise(DISPID id, outgoing_arguments& arguments)
{
    auto params = arguments.params();
    for (const auto& sink : connection_point_.sinks()) {
        // What a sink does with an event is its own business; its failure is not ours.
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

void connection_control::drop_link() noexcept
{
    link_.reset();
    // What the old link pushed is stale now.
    std::lock_guard lock(pushed_lock_);
    pushed_.clear();
}

// The receive thread some controls keep: given the first sink, as a plain pointer.
void connection_control::start_lingering_thread() noexcept
{
    try {
        const auto sinks = connection_point_.sinks();
        if (!sinks.empty())
            lingering_thread::start(*sinks.front().get());
    } catch (...) {
    }
}

void connection_control::insist(const site_problem& problem, const wchar_t* when) const noexcept
{
    if (problem)
        fail_hard((L"strict site: " + *problem).c_str());
    note((std::wstring(L"strict site: every answer right ") + when).c_str());
}

void connection_control::tear_down() noexcept
{
    drop_link();
    event_window_.reset();
    deactivate_in_place();
    connection_point_.release_sinks();
    advise_holder_.reset();
    client_site_.reset();
}

} // namespace orva::stand_in

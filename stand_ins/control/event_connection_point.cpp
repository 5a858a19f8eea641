/*
 * Keeps the event sinks a host connects, each under a cookie, and hands out copies of the list for
 * raising events. Advise stores a counted reference, which Unadvise or release_sinks gives up. A
 * mutex guards the map, and stored sinks are let go only once it is unlocked. The object has no
 * lifetime of its own: its reference counting goes to the container.
 */
#include "stand_ins/control/event_connection_point.h"

#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "stand_ins/control/misbehaviour.h"

#include <olectl.h>

namespace orva::stand_in {

HRESULT event_connection_point::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT event_connection_point::GetConnectionInterface(IID* iid) noexcept
{
    if (!iid)
        return E_POINTER;
    *iid = sim_connect::event_iid;
    return S_OK;
}

HRESULT event_connection_point::GetConnectionPointContainer(IConnectionPointContainer** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = &container_;
    container_.AddRef();
    return S_OK;
}

HRESULT event_connection_point::Advise(IUnknown* sink, DWORD* cookie) noexcept
try {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    // Blocks before the lock is taken, so a stuck Advise does not also hold up Unadvise or sinks()
    // on other threads.
    if (never_returns_)
        block_for_good(L"Advise");
    // The event interface is a dispinterface: its vtable is IDispatch's.
    com_ptr<IDispatch> events;
    if (FAILED(sink->QueryInterface(sim_connect::event_iid, events.put_void())))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard guard(lock_);
    // Cookies start at 1, so the 0 stored on entry stands for no connection. The counter moves on
    // only after the insertion succeeds: the first sink gets 1, the next 2, even if 1 has been
    // unadvised by then.
    sinks_.emplace(next_cookie_, std::move(events));
    *cookie = next_cookie_++;
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

HRESULT event_connection_point::Unadvise(DWORD cookie) noexcept
{
    rules_.must_be_outside_calls(L"Unadvise while one of the control's own calls still runs");
    com_ptr<IDispatch> released; // let go of outside the lock: its Release may call back
    // Declared after the released pointer and so destroyed before it: the mutex is already open
    // when the sink's reference goes.
    std::lock_guard guard(lock_);
    const auto found = sinks_.find(cookie);
    if (found == sinks_.end())
        return CONNECT_E_NOCONNECTION;
    released = std::move(found->second);
    sinks_.erase(found);
    return S_OK;
}

HRESULT event_connection_point::EnumConnections(IEnumConnections** out) noexcept
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

std::vector<com_ptr<IDispatch>> event_connection_point::sinks() const
{
    std::lock_guard guard(lock_);
    std::vector<com_ptr<IDispatch>> copy;
    copy.reserve(sinks_.size());
    for (const auto& [cookie, sink] : sinks_)
        copy.push_back(sink);
    return copy;
}

void event_connection_point::release_sinks() noexcept
{
    // Moved out first: a sink's Release may call back into Unadvise.
    std::map<DWORD, com_ptr<IDispatch>> released;
    {
        std::lock_guard guard(lock_);
        released.swap(sinks_);
    }
}

} // namespace orva::stand_in

#pragma once
// The control's one connection point, for its event interface. A part of the control: it
// shares the control's reference count, and the control's sinks live here.
#include "platform/basics/com_ptr.h"
#include "stand_ins/control/call_rules.h"

#include <ocidl.h>

#include <map>
#include <mutex>
#include <vector>

namespace orva::stand_in {

// COM interfaces have no virtual destructor by design: an object is deleted only by its own
// Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class event_connection_point final : public IConnectionPoint {
public:
    // `never_returns`: Advise waits for good ("advise-never-returns").
    event_connection_point(IConnectionPointContainer& container, const call_rules& rules, bool never_returns) noexcept
        : container_(container), rules_(rules), never_returns_(never_returns)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return container_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return container_.Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) noexcept override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) noexcept override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) noexcept override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) noexcept override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) noexcept override;

    // A copy, so a sink may advise or unadvise while an event is being raised (on any thread).
    std::vector<com_ptr<IDispatch>> sinks() const;
    void release_sinks() noexcept;

private:
    IConnectionPointContainer& container_;
    const call_rules& rules_;
    bool never_returns_;
    mutable std::mutex lock_;
    std::map<DWORD, com_ptr<IDispatch>> sinks_;
    DWORD next_cookie_ = 1;
};
#pragma GCC diagnostic pop

} // namespace orva::stand_in

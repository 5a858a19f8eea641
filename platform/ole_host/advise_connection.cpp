#include "platform/ole_host/advise_connection.h"

#include <olectl.h>

namespace orva {

HRESULT advise_connection::connect(IUnknown& control, REFIID iid, IUnknown& sink) noexcept
{
    disconnect();
    const auto container = com_ptr<IUnknown>::copy_from(&control).try_query<IConnectionPointContainer>();
    if (!container)
        return CONNECT_E_NOCONNECTION;
    com_ptr<IConnectionPoint> point;
    const HRESULT found = container->FindConnectionPoint(iid, point.put());
    if (FAILED(found) || !point)
        return CONNECT_E_NOCONNECTION;
    DWORD cookie = 0;
    const HRESULT advised = point->Advise(&sink, &cookie);
    if (FAILED(advised))
        return advised;
    point_ = std::move(point);
    cookie_ = cookie;
    return S_OK;
}

void advise_connection::disconnect() noexcept
{
    if (!point_)
        return;
    // Nothing to do about a refusal at this point: the sink is detached by its host anyway.
    point_->Unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
}

} // namespace orva

#include "platform/ole_host/site_container.h"

#include "platform/basics/error.h"
#include "platform/ole_host/client_site.h"

namespace orva {

HRESULT site_container::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG* eaten, IMoniker** moniker) noexcept
{
    if (eaten)
        *eaten = 0;
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL; // nothing in this container has a name to bind to
}

HRESULT site_container::EnumObjects(DWORD flags, IEnumUnknown** objects) noexcept
try {
    if (!objects)
        return E_POINTER;
    // The hosted control is an embedding; the container holds no links and no other objects.
    // Once the site has let go of its control, the container is empty.
    const bool wanted = (flags & OLECONTF_EMBEDDINGS) != 0;
    *objects = make_com<single_object_enumerator>(wanted ? site_->control() : com_ptr<IUnknown>(), 0UL).detach();
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

HRESULT site_container::LockContainer(BOOL) noexcept
{
    return S_OK; // the form lives as long as the program; nothing to keep running
}

void* site_container::find_other_interface(REFIID iid) noexcept
{
    return iid == IID_IParseDisplayName ? static_cast<IOleContainer*>(this) : nullptr;
}

HRESULT single_object_enumerator::Next(ULONG count, IUnknown** objects, ULONG* fetched) noexcept
{
    if (!objects || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    while (given < count && position_ < size()) {
        objects[given++] = com_ptr<IUnknown>(object_).detach();
        ++position_;
    }
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT single_object_enumerator::Skip(ULONG count) noexcept
{
    const ULONG left = size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
}

HRESULT single_object_enumerator::Reset() noexcept
{
    position_ = 0;
    return S_OK;
}

HRESULT single_object_enumerator::Clone(IEnumUnknown** copy) noexcept
try {
    if (!copy)
        return E_POINTER;
    *copy = make_com<single_object_enumerator>(object_, position_).detach();
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

} // namespace orva

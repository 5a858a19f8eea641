#pragma once
// The container a control reaches through IOleClientSite::GetContainer: it enumerates the one
// control of its site. Some runtimes walk the container while they activate. It holds the site,
// not the control, so a control that keeps its container makes no reference cycle.
#include "platform/basics/com_ptr.h"
#include "platform/ole_host/com_object.h"

#include <oleidl.h>

namespace orva {

class client_site;

class site_container final : public com_object<IOleContainer> {
public:
    explicit site_container(com_ptr<client_site> site) noexcept : site_(std::move(site)) {}

    // IParseDisplayName
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten,
                                               IMoniker** moniker) noexcept override;
    // IOleContainer
    HRESULT STDMETHODCALLTYPE EnumObjects(DWORD flags, IEnumUnknown** objects) noexcept override;
    HRESULT STDMETHODCALLTYPE LockContainer(BOOL lock) noexcept override;

private:
    void* find_other_interface(REFIID iid) noexcept override;

    com_ptr<client_site> site_;
};

// An enumerator over at most one object, from `position` on.
class single_object_enumerator final : public com_object<IEnumUnknown> {
public:
    single_object_enumerator(com_ptr<IUnknown> object, ULONG position) noexcept
        : object_(std::move(object)), position_(position)
    {
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** objects, ULONG* fetched) noexcept override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) noexcept override;
    HRESULT STDMETHODCALLTYPE Reset() noexcept override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** copy) noexcept override;

private:
    ULONG size() const noexcept { return object_ ? 1 : 0; }

    com_ptr<IUnknown> object_;
    ULONG position_;
};

} // namespace orva

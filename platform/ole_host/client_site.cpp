#include "platform/ole_host/client_site.h"

#include "platform/ole_host/in_place_frame.h"

#include <olectl.h>

#include <new>

namespace orva {

void client_site::set_in_place_object(com_ptr<IOleInPlaceObject> object) noexcept
{
    in_place_object_ = std::move(object);
}

void client_site::detach() noexcept
{
    in_place_object_.reset();
}

// IOleClientSite ------------------------------------------------------------------------------

HRESULT client_site::SaveObject() noexcept
{
    return S_OK;  // the control's state comes from the design; there is nowhere to save it
}

HRESULT client_site::GetMoniker(DWORD, DWORD, IMoniker** moniker) noexcept
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT client_site::GetContainer(IOleContainer** container) noexcept
{
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT client_site::ShowObject() noexcept
{
    return S_OK;
}

HRESULT client_site::OnShowWindow(BOOL) noexcept
{
    return S_OK;
}

HRESULT client_site::RequestNewObjectLayout() noexcept
{
    return E_NOTIMPL;
}

// IOleWindow / IOleInPlaceSite ----------------------------------------------------------------

HRESULT client_site::GetWindow(HWND* window) noexcept
{
    if (!window)
        return E_POINTER;
    *window = parent_;
    return S_OK;
}

HRESULT client_site::ContextSensitiveHelp(BOOL) noexcept
{
    return S_OK;
}

HRESULT client_site::CanInPlaceActivate() noexcept
{
    return S_OK;
}

HRESULT client_site::OnInPlaceActivate() noexcept
{
    return S_OK;
}

HRESULT client_site::OnUIActivate() noexcept
{
    return S_OK;
}

HRESULT client_site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frame_info) noexcept
{
    if (!frame || !document || !position || !clip)
        return E_POINTER;
    *frame = nullptr;
    *document = nullptr;  // the frame window is the document window as well
    try {
        *frame = make_com<in_place_frame>(parent_).detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *position = place_;
    *clip = place_;
    if (frame_info) {
        frame_info->fMDIApp = FALSE;
        frame_info->hwndFrame = parent_;
        frame_info->haccel = nullptr;
        frame_info->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT client_site::Scroll(SIZE) noexcept
{
    return S_FALSE;
}

HRESULT client_site::OnUIDeactivate(BOOL) noexcept
{
    return S_OK;
}

HRESULT client_site::OnInPlaceDeactivate() noexcept
{
    return S_OK;
}

HRESULT client_site::DiscardUndoState() noexcept
{
    return S_OK;
}

HRESULT client_site::DeactivateAndUndo() noexcept
{
    return S_OK;
}

HRESULT client_site::OnPosRectChange(LPCRECT position) noexcept
{
    if (!position)
        return E_POINTER;
    place_ = *position;
    // The form has no layout of its own: whatever the control asks for, it gets.
    return in_place_object_ ? in_place_object_->SetObjectRects(&place_, &place_) : S_OK;
}

// IOleControlSite -----------------------------------------------------------------------------

HRESULT client_site::OnControlInfoChanged() noexcept
{
    return S_OK;
}

HRESULT client_site::LockInPlaceActive(BOOL) noexcept
{
    return S_OK;
}

HRESULT client_site::GetExtendedControl(IDispatch** control) noexcept
{
    if (control)
        *control = nullptr;
    return E_NOTIMPL;
}

HRESULT client_site::TransformCoords(POINTL*, POINTF*, DWORD) noexcept
{
    return E_NOTIMPL;
}

HRESULT client_site::TranslateAccelerator(MSG*, DWORD) noexcept
{
    return S_FALSE;
}

HRESULT client_site::OnFocus(BOOL) noexcept
{
    return S_OK;
}

HRESULT client_site::ShowPropertyFrame() noexcept
{
    return E_NOTIMPL;
}

// IDispatch: ambient properties ---------------------------------------------------------------

HRESULT client_site::GetTypeInfoCount(UINT* count) noexcept
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT client_site::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT client_site::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept
{
    return DISP_E_UNKNOWNNAME;
}

HRESULT client_site::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                            UINT*) noexcept
{
    if (id != DISPID_AMBIENT_USERMODE)
        return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_PROPERTYGET) || !result)
        return DISP_E_MEMBERNOTFOUND;
    ::VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = VARIANT_TRUE;
    return S_OK;
}

// IPropertyNotifySink -------------------------------------------------------------------------

HRESULT client_site::OnChanged(DISPID) noexcept
{
    return S_OK;
}

HRESULT client_site::OnRequestEdit(DISPID) noexcept
{
    return S_OK;
}

void* client_site::find_other_interface(REFIID iid) noexcept
{
    if (iid == IID_IOleWindow)
        return static_cast<IOleInPlaceSite*>(this);
    return nullptr;
}

} // namespace orva

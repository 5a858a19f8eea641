/*
 * Answers a hosted control's questions about where it lives and what surrounds it, mostly with
 * fixed replies that accept a notification or decline a service. The parts that carry state share
 * one rectangle: the activation context hands it out and a position request replaces it, then
 * echoes it to the in-place object once one is set. Ambient property reads go through the ambience
 * given at construction. Calls that allocate turn exceptions into HRESULTs, since nothing may be
 * thrown across a COM boundary.
 */
#include "platform/ole_host/client_site.h"

#include "platform/basics/error.h"
#include "platform/basics/no_type_info.h"
#include "platform/ole_host/ambient_properties.h"
#include "platform/ole_host/in_place_frame.h"
#include "platform/ole_host/site_container.h"

#include <olectl.h>

namespace orva {
namespace {

struct screen_resolution {
    int x;
    int y;
};

// Pixels per inch on each axis. Both results are at least 1, with 96 standing in when there is no
// device context or a capability reads zero, so TransformCoords can divide by them.
screen_resolution resolution_of(HWND window) noexcept
{
    const HDC dc = ::GetDC(window);
    if (!dc)
        return {96, 96};
    const screen_resolution r{::GetDeviceCaps(dc, LOGPIXELSX), ::GetDeviceCaps(dc, LOGPIXELSY)};
    ::ReleaseDC(window, dc);
    return {r.x > 0 ? r.x : 96, r.y > 0 ? r.y : 96};
}

LONG rounded(float value) noexcept
{
    return static_cast<LONG>(value < 0 ? value - 0.5f : value + 0.5f);
}

} // namespace

void client_site::set_in_place_object(com_ptr<IOleInPlaceObject> object) noexcept
{
    in_place_object_ = std::move(object);
}

// After this, OnPosRectChange only records the rectangle and control() no longer refers to the
// control. The site itself stays valid for anyone still holding a reference.
void client_site::detach() noexcept
{
    in_place_object_.reset();
    control_ = nullptr;
}

// IOleClientSite ------------------------------------------------------------------------------

HRESULT client_site::SaveObject() noexcept
{
    return S_OK; // the control's state comes from the design; there is nowhere to save it
}

// The out pointer is cleared even though the call fails, so a caller that ignores the result does
// not release garbage.
HRESULT client_site::GetMoniker(DWORD, DWORD, IMoniker** moniker) noexcept
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

// Each call builds a new container object that holds a reference to this site. detach() passes the
// container's first reference to the caller, who must release it.
HRESULT client_site::GetContainer(IOleContainer** container) noexcept
try {
    if (!container)
        return E_POINTER;
    *container = make_com<site_container>(com_ptr<client_site>::copy_from(this)).detach();
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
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

// S_OK is the permission to activate; S_FALSE would keep the control from going in place.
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

// Both interface pointers are nulled before the frame is allocated, so a failed allocation leaves
// the caller nothing to release. The frame's first reference goes to the caller. Position and clip
// are the same rectangle, so the control is not clipped within its own area.
HRESULT client_site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                      LPRECT clip, LPOLEINPLACEFRAMEINFO frame_info) noexcept
try {
    if (!frame || !document || !position || !clip)
        return E_POINTER;
    *frame = nullptr;
    *document = nullptr; // the frame window is the document window as well
    *frame = make_com<in_place_frame>(parent_).detach();
    *position = place_;
    *clip = place_;
    // No accelerator table is offered, so the handle is null and the count zero.
    if (frame_info) {
        frame_info->fMDIApp = FALSE;
        frame_info->hwndFrame = parent_;
        frame_info->haccel = nullptr;
        frame_info->cAccelEntries = 0;
    }
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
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

// The new rectangle is stored before the control is told, so a later GetWindowContext reports it
// too. Without an in-place object the request still succeeds and the position is kept for
// activation.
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

// The form never deactivates its control while it lives, so every lock is already kept.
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

// The container's units are the form's pixels; HIMETRIC is 1/100 mm, 2540 to the inch.
HRESULT client_site::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) noexcept
{
    if (!himetric || !container)
        return E_POINTER;
    const bool to_container = (flags & XFORMCOORDS_HIMETRICTOCONTAINER) != 0;
    const bool to_himetric = (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) != 0;
    // Position and size convert alike, since no origin offset is applied; the caller must still
    // name at least one of them.
    const bool point_or_size = (flags & (XFORMCOORDS_POSITION | XFORMCOORDS_SIZE)) != 0;
    // Equal flags mean that both directions or neither were asked for, and either way there is no
    // telling which argument is the input.
    if (to_container == to_himetric || !point_or_size)
        return E_INVALIDARG;
    const screen_resolution dpi = resolution_of(parent_);
    // At 96 dpi, 1270 HIMETRIC becomes 1270 * 96 / 2540 = 48 pixels. Back again, 100 pixels give
    // 2645.83, stored as 2646, so a round trip can differ slightly.
    if (to_container) {
        container->x = static_cast<float>(himetric->x) * static_cast<float>(dpi.x) / 2540.0f;
        container->y = static_cast<float>(himetric->y) * static_cast<float>(dpi.y) / 2540.0f;
    } else {
        himetric->x = rounded(container->x * 2540.0f / static_cast<float>(dpi.x));
        himetric->y = rounded(container->y * 2540.0f / static_cast<float>(dpi.y));
    }
    return S_OK;
}

// S_FALSE says the site did not use the keystroke, which leaves it to the control.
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
    return no_type_info_count(count);
}

HRESULT client_site::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept
{
    return no_type_info(info, E_NOTIMPL);
}

// Ambient properties are asked for by their fixed DISPIDs, so no name is resolved.
HRESULT client_site::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept
{
    return DISP_E_UNKNOWNNAME;
}

// Ambient properties can only be read; a caller that asks for no result learns whether one exists.
HRESULT client_site::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) noexcept
try {
    // Tests the bit rather than the whole value, because some callers combine it with
    // DISPATCH_METHOD (1 | 2 = 3).
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    VARIANT value;
    const HRESULT hr = read_ambient_property(id, ambience_, value);
    if (FAILED(hr))
        return hr;
    // The plain struct copy hands any string in the value to the caller, so it must not be cleared
    // here as well. With no taker, the value is freed instead.
    if (result)
        *result = value;
    else
        ::VariantClear(&value);
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

// IPropertyNotifySink -------------------------------------------------------------------------

HRESULT client_site::OnChanged(DISPID) noexcept
{
    return S_OK;
}

// S_OK lets the control go ahead with the change; S_FALSE would forbid it.
HRESULT client_site::OnRequestEdit(DISPID) noexcept
{
    return S_OK;
}

// IOleWindow is only a base of a listed interface, so the lookup in com_object does not match it.
// The cast matters: the result is a void pointer, and it must point at the IOleInPlaceSite part,
// whose table begins with the IOleWindow methods.
void* client_site::find_other_interface(REFIID iid) noexcept
{
    if (iid == IID_IOleWindow)
        return static_cast<IOleInPlaceSite*>(this);
    return nullptr;
}

} // namespace orva

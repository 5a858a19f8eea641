/*
 * Gives a control activating in place a frame that knows just its window: notifications succeed
 * without effect, and requests for tool space are turned down. client_site creates one per
 * GetWindowContext call, and it lives until the control releases it.
 */
#include "platform/ole_host/in_place_frame.h"

namespace orva {

HRESULT in_place_frame::GetWindow(HWND* window) noexcept
{
    if (!window)
        return E_POINTER;
    *window = window_;
    return S_OK;
}

HRESULT in_place_frame::ContextSensitiveHelp(BOOL) noexcept
{
    return S_OK;
}

HRESULT in_place_frame::GetBorder(LPRECT) noexcept
{
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT in_place_frame::RequestBorderSpace(LPCBORDERWIDTHS) noexcept
{
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT in_place_frame::SetBorderSpace(LPCBORDERWIDTHS widths) noexcept
{
    // Null means "no tools of my own", which we can always grant.
    return widths ? INPLACE_E_NOTOOLSPACE : S_OK;
}

HRESULT in_place_frame::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) noexcept
{
    return S_OK;
}

// Groups 0, 2 and 4 are the container's share of the merged menu; zeros say it adds none. The
// control's own groups, 1, 3 and 5, are left untouched.
HRESULT in_place_frame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS widths) noexcept
{
    if (widths)
        widths->width[0] = widths->width[2] = widths->width[4] = 0;
    return S_OK;
}

HRESULT in_place_frame::SetMenu(HMENU, HOLEMENU, HWND) noexcept
{
    return S_OK;
}

HRESULT in_place_frame::RemoveMenus(HMENU) noexcept
{
    return S_OK;
}

HRESULT in_place_frame::SetStatusText(LPCOLESTR) noexcept
{
    return S_OK;
}

HRESULT in_place_frame::EnableModeless(BOOL) noexcept
{
    return S_OK;
}

// S_FALSE marks the keystroke as not used by the frame.
HRESULT in_place_frame::TranslateAccelerator(LPMSG, WORD) noexcept
{
    return S_FALSE;
}

// Both are bases of IOleInPlaceFrame, so its pointer serves them as well.
void* in_place_frame::find_other_interface(REFIID iid) noexcept
{
    if (iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow)
        return static_cast<IOleInPlaceFrame*>(this);
    return nullptr;
}

} // namespace orva

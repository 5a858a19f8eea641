// What a container does with the control: client site, verbs, in-place window, extent,
// view advises, control info and event freezing.
#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "stand_ins/control/connection_control.h"
#include "stand_ins/control/debug_note.h"
#include "stand_ins/control/message_pump.h"

namespace orva::stand_in {
namespace {

// Tells the container to set the site before anything else and to activate the control whenever it
// is visible.
constexpr DWORD misc_status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                              OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE;

// The control shows only that it is there: it has nothing to draw.
constexpr wchar_t window_text[] = L"Connection (stand-in)";

constexpr DWORD close_pump_ms = 300;

bool activates_in_place(LONG verb)
{
    return verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE ||
           verb == OLEIVERB_PRIMARY;
}

// An inch is 2540 HIMETRIC units, so at 96 dpi the initial extent of 2646 x 1323 becomes 100 x 50
// pixels. Without a device context 96 dpi is assumed.
SIZE himetric_to_pixels(SIZEL himetric, HWND window)
{
    const HDC dc = ::GetDC(window);
    const int x = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
    const int y = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ::ReleaseDC(window, dc);
    return {::MulDiv(himetric.cx, x, 2540), ::MulDiv(himetric.cy, y, 2540)};
}

} // namespace

HRESULT connection_control::SetClientSite(IOleClientSite* site) noexcept
try {
    // Only taking the site away is forbidden during a call; setting one is not. The check has to
    // come before the mark below, which would otherwise count as a running call itself.
    if (!site)
        rules_.must_be_outside_calls(L"its site taken away while one of its own calls still runs");
    const call_rules::call running(rules_);
    if (site && modes_.site_never_returns)
        block_for_good(L"SetClientSite");
    client_site_ = com_ptr<IOleClientSite>::copy_from(site);
    if (site && modes_.strict_site)
        insist(check_site_when_set(*site), L"in SetClientSite");
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

// The caller receives a reference of its own, or null with S_OK when no site is set.
HRESULT connection_control::GetClientSite(IOleClientSite** site) noexcept
{
    if (!site)
        return E_POINTER;
    *site = com_ptr<IOleClientSite>(client_site_).detach();
    return S_OK;
}

HRESULT connection_control::Close(DWORD) noexcept
{
    // Checked before this call marks itself as running; the other way round every Close would end
    // the process.
    rules_.must_be_outside_calls(L"Close while one of its own calls still runs");
    const call_rules::call running(rules_);
    // Some controls finish their work (and let the host's messages run) before they close.
    if (modes_.pumps_in_calls)
        pump_messages_for(close_pump_ms, L"Close");
    if (modes_.close_never_returns) {
        note(L"Close never returns");
        for (;;)
            ::Sleep(INFINITE);
    }
    // The call still counts as running here, so a host that drops its last reference during the
    // teardown breaks the rule.
    tear_down();
    return S_OK;
}

HRESULT connection_control::GetMoniker(DWORD, DWORD, IMoniker** out) noexcept
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT connection_control::GetClipboardData(DWORD, IDataObject** out) noexcept
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT connection_control::DoVerb(LONG verb, LPMSG, IOleClientSite* active_site, LONG, HWND parent,
                                   LPCRECT position) noexcept
try {
    const call_rules::call running(rules_);
    if (modes_.verb_never_returns)
        block_for_good(L"DoVerb");
    if (activates_in_place(verb)) {
        activate_in_place(active_site, parent, position);
        return S_OK;
    }
    // Hiding keeps the window and the in-place state, so a later show verb only has to make it
    // visible again.
    if (verb == OLEIVERB_HIDE) {
        if (in_place_window_)
            ::ShowWindow(in_place_window_.get(), SW_HIDE);
        return S_OK;
    }
    // Unsupported negative verbs, such as OLEIVERB_OPEN (-2), fail with E_NOTIMPL. An unknown
    // positive one, say 5, gets OLEOBJ_S_INVALIDVERB, which is a success code.
    return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
} catch (...) {
    return hresult_from_caught_exception();
}

void connection_control::activate_in_place(IOleClientSite* active_site, HWND parent, LPCRECT position)
{
    // Already active: the site is not notified again, and without a rectangle the window stays
    // where it is.
    if (in_place_window_) {
        if (position)
            SetObjectRects(position, position);
        ::ShowWindow(in_place_window_.get(), SW_SHOW);
        return;
    }
    // The site set earlier comes first; the one passed to DoVerb is used only when that gives no
    // in-place site.
    auto site = client_site_ ? client_site_.try_query<IOleInPlaceSite>() : com_ptr<IOleInPlaceSite>();
    if (!site && active_site)
        site = com_ptr<IOleClientSite>::copy_from(active_site).try_query<IOleInPlaceSite>();
    if (!site)
        throw error(L"The container has no in-place site.", E_UNEXPECTED);
    // Compared with S_OK because a site refuses with S_FALSE, which SUCCEEDED would let through.
    if (site->CanInPlaceActivate() != S_OK)
        throw error(L"The container does not allow in-place activation.", E_FAIL);
    IOleClientSite* const asked = client_site_ ? client_site_.get() : active_site;
    if (modes_.strict_site && asked)
        insist(check_site_when_activating(*asked, *static_cast<IOleObject*>(this)), L"while activating");
    throw_if_failed(site->OnInPlaceActivate());
    // Stored only after the site has accepted, so a refused activation is not followed by
    // OnInPlaceDeactivate.
    in_place_site_ = site;
    try {
        create_in_place_window(*site.get(), parent, position);
    } catch (...) {
        // The site already believes the control is active, so a failed window has to be reported
        // back as a deactivation.
        deactivate_in_place();
        throw;
    }
    if (client_site_)
        client_site_->ShowObject(); // a courtesy; a site may not care
}

void connection_control::create_in_place_window(IOleInPlaceSite& site, HWND parent, LPCRECT position)
{
    HWND site_window = nullptr;
    // A failing GetWindow stops the activation; one that succeeds with a null window falls back to
    // the parent given to DoVerb.
    throw_if_failed(site.GetWindow(&site_window));
    const RECT at = initial_position(site, position);
    in_place_window_.reset(::CreateWindowExW(
        0, L"STATIC", window_text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_CENTER | SS_CENTERIMAGE, at.left, at.top,
        at.right - at.left, at.bottom - at.top, site_window ? site_window : parent, nullptr, module::handle(), nullptr));
    if (!in_place_window_)
        throw_last_error();
    if (modes_.old_thunk)
        thunk_ = std::make_unique<old_thunk_subclass>(in_place_window_.get());
}

// Where the window goes: the rectangle DoVerb gave, else the site's, else our own extent
// (which the site then learns through OnPosRectChange).
RECT connection_control::initial_position(IOleInPlaceSite& site, LPCRECT position)
{
    if (position)
        return *position;
    com_ptr<IOleInPlaceFrame> frame;
    com_ptr<IOleInPlaceUIWindow> document;
    RECT at{}, clip{};
    OLEINPLACEFRAMEINFO frame_info{};
    // The caller must fill in the structure's size before the site writes to it.
    frame_info.cb = sizeof(frame_info);
    // An empty rectangle, such as 0, 0, 0, 0, counts as no answer, since the window would be
    // invisible.
    if (SUCCEEDED(site.GetWindowContext(frame.put(), document.put(), &at, &clip, &frame_info)) && !::IsRectEmpty(&at))
        return at;
    HWND site_window = nullptr;
    site.GetWindow(&site_window);
    const SIZE size = himetric_to_pixels(extent_, site_window);
    at = {0, 0, size.cx, size.cy};
    site.OnPosRectChange(&at);
    return at;
}

void connection_control::deactivate_in_place() noexcept
{
    // The thunk goes first, while the window it was made for still exists. The site hears last,
    // when the window is gone, and is moved out of the member before it is called.
    thunk_.reset();
    in_place_window_.reset();
    if (auto site = std::move(in_place_site_))
        site->OnInPlaceDeactivate();
}

HRESULT connection_control::GetUserClassID(CLSID* id) noexcept
{
    if (!id)
        return E_POINTER;
    *id = sim_connect::class_id;
    return S_OK;
}

HRESULT connection_control::SetExtent(DWORD aspect, SIZEL* size) noexcept
{
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    // Only remembered: an existing window keeps its size, and the value matters when a later
    // activation gets no rectangle.
    extent_ = *size;
    return S_OK;
}

HRESULT connection_control::GetExtent(DWORD aspect, SIZEL* size) noexcept
{
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    *size = extent_;
    return S_OK;
}

HRESULT connection_control::Advise(IAdviseSink* sink, DWORD* cookie) noexcept
{
    // The holder is created with the first advise, so a control nobody watches has none.
    if (!advise_holder_) {
        const HRESULT hr = ::CreateOleAdviseHolder(advise_holder_.put());
        if (FAILED(hr))
            return hr;
    }
    return advise_holder_->Advise(sink, cookie);
}

HRESULT connection_control::Unadvise(DWORD cookie) noexcept
{
    // Without a holder no cookie was ever given out, so there is no connection to end.
    return advise_holder_ ? advise_holder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT connection_control::EnumAdvise(IEnumSTATDATA** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // With no holder the answer is success and a null enumerator, meaning no advises.
    return advise_holder_ ? advise_holder_->EnumAdvise(out) : S_OK;
}

HRESULT connection_control::GetMiscStatus(DWORD, DWORD* status) noexcept
{
    if (!status)
        return E_POINTER;
    *status = misc_status;
    return S_OK;
}

HRESULT connection_control::GetWindow(HWND* window) noexcept
{
    if (!window)
        return E_POINTER;
    *window = in_place_window_.get();
    // Fails with a null window while the control is not active in place.
    return *window ? S_OK : E_FAIL;
}

HRESULT connection_control::InPlaceDeactivate() noexcept
{
    // Leaves only the in-place state; the simulator link, the sinks and the client site stay until
    // tear_down.
    deactivate_in_place();
    return S_OK;
}

HRESULT connection_control::SetObjectRects(LPCRECT position, LPCRECT) noexcept
{
    if (!position)
        return E_POINTER;
    // The rectangle holds edges, while MoveWindow wants a size: 10, 20, 110, 70 gives 100 x 50.
    // Without a window the rectangle is dropped and the call still succeeds.
    if (in_place_window_)
        ::MoveWindow(in_place_window_.get(), position->left, position->top, position->right - position->left,
                     position->bottom - position->top, TRUE);
    return S_OK;
}

HRESULT connection_control::GetControlInfo(CONTROLINFO* info) noexcept
{
    if (!info)
        return E_POINTER;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

HRESULT connection_control::FreezeEvents(BOOL freeze) noexcept
{
    // The count is tested before it is lowered, so a surplus unfreeze cannot take it below zero.
    // Only the step from 1 to 0 wakes the window, and before the first Open there is none to wake.
    if (freeze) {
        ++freeze_count_;
    } else if (freeze_count_ > 0 && --freeze_count_ == 0 && event_window_) {
        // Events held while frozen go out now, from the message loop as always.
        event_window_->wake();
    }
    return S_OK;
}

} // namespace orva::stand_in

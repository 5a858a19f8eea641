/*
 * Walks the control through a whole in-place life as a container would: create it, hand it a site,
 * initialise it, activate it inside a form, move it, show it again and close it. The site answers
 * the control's questions and counts activations and deactivations, while the test reads the
 * control's real window to see where it ended up. The site ignores reference counts, so it has to
 * outlive each pointer the control may hold to it.
 */
#include "connection/sim_connect_description.h"
#include "platform/basics/unique_handle.h"
#include "tests/standins/control_host.h"

#include <gtest/gtest.h>

namespace {

namespace sc = orva::sim_connect;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The least of a container that activates controls in place: a window to live in, and notes
// of what the control told it.
class in_place_site final : public IOleClientSite, public IOleInPlaceSite {
public:
    explicit in_place_site(HWND window) : window_(window) {}

    // Both bases derive from IUnknown, so a request for IUnknown has to go through one fixed base:
    // the cast would be ambiguous otherwise, and COM expects the same identity pointer each time.
    // IOleWindow is the base of IOleInPlaceSite and shares its pointer. No AddRef is made, since
    // the count is a constant.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow)
            *out = static_cast<IOleInPlaceSite*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; } // lives on the test's stack
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

    HRESULT STDMETHODCALLTYPE SaveObject() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) noexcept override { return E_NOINTERFACE; }
    HRESULT STDMETHODCALLTYPE ShowObject() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() noexcept override { return E_NOTIMPL; }

    // The control asks here for the window to become a child of; the test later compares the
    // control window's parent with it.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override
    {
        *window = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() noexcept override
    {
        ++activations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnUIActivate() noexcept override { return S_OK; }
    // Offers no frame or document window and two empty rectangles, so the position the test
    // expects can only come from the rectangle given to DoVerb.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                               RECT* clip, OLEINPLACEFRAMEINFO*) noexcept override
    {
        *frame = nullptr;
        *document = nullptr;
        *position = *clip = RECT{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() noexcept override
    {
        ++deactivations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) noexcept override { return S_OK; }

    int activations = 0;
    int deactivations = 0;

private:
    HWND window_;
};
#pragma GCC diagnostic pop

// GetWindowRect answers in screen coordinates, and MapWindowPoints turns them into the parent's
// client coordinates, treating the RECT as two POINTs. With the parent's client area starting at
// screen (100, 50), a child at (110, 70)-(210, 120) gives (10, 20)-(110, 70).
RECT rect_in_parent(HWND child)
{
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Argument-dependent lookup from inside EXPECT_EQ would not find this operator in the unnamed
// namespace, so comparisons are spelled out within EXPECT_TRUE.
bool operator==(const RECT& a, const RECT& b)
{
    return ::EqualRect(&a, &b) != FALSE;
}

TEST(StandInControlEmbedding, ActivatesInPlaceInTheSitesWindowAndLeavesCleanly)
{
    // Locals are destroyed in reverse order, so the interface pointers go first, then the site and
    // the form, and COM is shut down last.
    orva::test::sta_apartment apartment;
    orva::unique_window form(::CreateWindowExW(0, L"STATIC", L"form", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                               nullptr, nullptr, nullptr));
    ASSERT_TRUE(form);
    in_place_site site(form.get());
    orva::com_ptr<IOleObject> control;
    ASSERT_EQ(::CoCreateInstance(sc::class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, control.put_void()), S_OK);

    DWORD status = 0;
    // OLEMISC_SETCLIENTSITEFIRST asks the container to set the site before initialising or loading
    // the control, which is the order followed below.
    ASSERT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                         OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE));
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    const auto persist = control.query<IPersistStreamInit>();
    ASSERT_EQ(persist->InitNew(), S_OK);

    const RECT at = {10, 20, 110, 70};
    ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form.get(), &at), S_OK);
    EXPECT_EQ(site.activations, 1);
    const auto in_place = control.query<IOleInPlaceObject>();
    HWND window = nullptr;
    ASSERT_EQ(in_place->GetWindow(&window), S_OK);
    EXPECT_EQ(::GetParent(window), form.get());
    EXPECT_TRUE(rect_in_parent(window) == at);

    // Both the corner and the size change, from 100 by 50 to 60 by 20, so a control that only
    // moves or only resizes is noticed.
    const RECT moved = {30, 40, 90, 60};
    ASSERT_EQ(in_place->SetObjectRects(&moved, &moved), S_OK);
    EXPECT_TRUE(rect_in_parent(window) == moved);
    // The control is already active, so showing it must not announce a second activation to the
    // site.
    ASSERT_EQ(control->DoVerb(OLEIVERB_SHOW, nullptr, &site, 0, form.get(), &moved), S_OK);
    EXPECT_EQ(site.activations, 1) << "activated twice";

    // The test still holds references here, so the window's destruction, the notice to the site
    // and the release of the site must come from Close itself, not from a final Release.
    ASSERT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(site.deactivations, 1);
    orva::com_ptr<IOleClientSite> after;
    // With no site left the call still succeeds, and hands out null.
    ASSERT_EQ(control->GetClientSite(after.put()), S_OK);
    EXPECT_FALSE(after) << "the site is still held after Close";
}

} // namespace

// The host as an OLE container: creation, the order of initialisation, in-place activation,
// teardown and that it gives back every reference it took.
#include "connection/sim_connect_control.h"
#include "platform/basics/com_values.h"
#include "platform/basics/error.h"
#include "tests/host/host_fixture.h"

#include <olectl.h>

#include <thread>

namespace orva::test {
namespace {

using calls = std::vector<std::string>;

// The tests set how the control behaves through script before they create it, and read what it saw
// from record. Both outlast a single case, so a test that runs several cases sets script again for
// each and, where it compares calls, clears record.calls first.
class container_test : public host_fixture {};

TEST_F(container_test, InitialisesInContainerOrderOnFirstUse)
{
    struct order_case {
        const char* name;
        // Whether the control asks for its site before its state. The expected calls begin with
        // GetMiscStatus because that is where a control says so.
        bool site_first;
        fake_persistence persistence;
        bool has_events;
        calls expected;
        // False for the InitNew case too: Load is tried first and fails, so the control starts
        // without the design state and record.loaded_bytes stays empty.
        bool state_loaded;
    };
    const order_case cases[] = {
        {"site after load",
         false,
         fake_persistence::stream_init,
         true,
         {"GetMiscStatus", "Load", "SetClientSite", "Advise", "DoVerb"},
         true},
        {"site first when asked",
         true,
         fake_persistence::stream_init,
         true,
         {"GetMiscStatus", "SetClientSite", "Load", "Advise", "DoVerb"},
         true},
        {"only InitNew works",
         false,
         fake_persistence::init_new_only,
         true,
         {"GetMiscStatus", "Load", "InitNew", "SetClientSite", "Advise", "DoVerb"},
         false},
        {"no persistence, no events", false, fake_persistence::none, false, {"GetMiscStatus", "SetClientSite", "DoVerb"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.site_first = c.site_first;
        script.persistence = c.persistence;
        script.has_events = c.has_events;
        record.calls.clear();
        record.loaded_bytes.clear();
        {
            sim_connect::control control(parent.get(), place, design_state());
            EXPECT_EQ(record.calls, calls{}) << "nothing happens before first use";
            control.host().ensure_initialized();
            // The second call has to do nothing: repeating the sequence would leave ten recorded
            // calls in the first case instead of five.
            control.host().ensure_initialized();
            EXPECT_EQ(record.calls, c.expected);
            // Comes after the comparison, since Open goes through the control's Invoke and adds a
            // call to the record.
            EXPECT_TRUE(control.Open(L"2", 0)) << "the control is usable";
        }
        EXPECT_EQ(record.loaded_bytes, c.state_loaded ? design_state() : std::vector<std::uint8_t>{});
    }
}

TEST_F(container_test, ActivatesInPlaceInTheParentWindow)
{
    sim_connect::control control(parent.get(), place, design_state());
    control.host().ensure_initialized();

    const auto& seen = record.activation;
    EXPECT_EQ(seen.verb, OLEIVERB_INPLACEACTIVATE);
    EXPECT_EQ(seen.parent, parent.get());
    EXPECT_TRUE(::EqualRect(&seen.place, &place));
    EXPECT_EQ(seen.site_window, parent.get());
    EXPECT_EQ(seen.can_activate, S_OK);
    EXPECT_EQ(seen.window_context, S_OK);
    EXPECT_TRUE(::EqualRect(&seen.context_place, &place));
    EXPECT_EQ(seen.frame_window, parent.get());
    EXPECT_EQ(seen.user_mode.vt, VT_BOOL);
    EXPECT_EQ(seen.user_mode.boolVal, VARIANT_TRUE);
    EXPECT_EQ(seen.other_ambient, DISP_E_MEMBERNOTFOUND);
}

// What the site answers a control that asks as control runtimes do: ambient properties, the
// container and the control site.
TEST_F(container_test, TheSiteAnswersWhatContainersAnswer)
{
    container_ambience ambience;
    ambience.display_name = L"sc1";
    sim_connect::control control(parent.get(), place, design_state(), ambience);
    control.host().ensure_initialized();
    // The site as the control got it during initialisation; everything below asks through it, so
    // the test stops here without it.
    ASSERT_TRUE(record.site_seen);
    const auto ambient = record.site_seen.try_query<IDispatch>();
    ASSERT_TRUE(ambient);

    struct ambient_case {
        DISPID id;
        const char* name;
        HRESULT result;
        VARTYPE type;
        long value; // booleans as VARIANT_TRUE/FALSE, colours as OLE_COLOR
    };
    // The last three are properties the site does not provide: the call fails and the result stays
    // VT_EMPTY. System colours are OLE_COLOR values with the top bit set and the COLOR_ index
    // below it, cast to long because VT_I4 is signed.
    const ambient_case cases[] = {
        {DISPID_AMBIENT_USERMODE, "USERMODE", S_OK, VT_BOOL, VARIANT_TRUE},
        {DISPID_AMBIENT_UIDEAD, "UIDEAD", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_SHOWHATCHING, "SHOWHATCHING", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_SHOWGRABHANDLES, "SHOWGRABHANDLES", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_MESSAGEREFLECT, "MESSAGEREFLECT", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_SUPPORTSMNEMONICS, "SUPPORTSMNEMONICS", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_AUTOCLIP, "AUTOCLIP", S_OK, VT_BOOL, VARIANT_TRUE},
        {DISPID_AMBIENT_DISPLAYASDEFAULT, "DISPLAYASDEFAULT", S_OK, VT_BOOL, VARIANT_FALSE},
        {DISPID_AMBIENT_LOCALEID, "LOCALEID", S_OK, VT_I4, static_cast<long>(::GetUserDefaultLCID())},
        {DISPID_AMBIENT_BACKCOLOR, "BACKCOLOR", S_OK, VT_I4, static_cast<long>(0x80000000u | COLOR_BTNFACE)},
        {DISPID_AMBIENT_FORECOLOR, "FORECOLOR", S_OK, VT_I4, static_cast<long>(0x80000000u | COLOR_WINDOWTEXT)},
        {DISPID_AMBIENT_DISPLAYNAME, "DISPLAYNAME", S_OK, VT_BSTR, 0},
        {DISPID_AMBIENT_FONT, "FONT", S_OK, VT_DISPATCH, 0},
        {DISPID_AMBIENT_APPEARANCE, "APPEARANCE", DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
        {DISPID_AMBIENT_PALETTE, "PALETTE", DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
        {12345, "not ambient at all", DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DISPPARAMS none{};
        // A new variant for each case, so a value left from the one before cannot be taken for the
        // answer to a refused property.
        unique_variant value;
        ASSERT_EQ(ambient->Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value.put(), nullptr, nullptr),
                  c.result);
        EXPECT_EQ(value.vt, c.type);
        // A VARIANT holds its values in a union, so only the member its vt names may be read.
        if (c.type == VT_BOOL) {
            EXPECT_EQ(value.boolVal, c.value);
        } else if (c.type == VT_I4) {
            EXPECT_EQ(value.lVal, c.value);
        } else if (c.type == VT_BSTR) {
            EXPECT_EQ(std::wstring(value.bstrVal), L"sc1");
        }
        if (c.type == VT_DISPATCH) {
            const auto font = com_ptr<IDispatch>::copy_from(value.pdispVal).try_query<IFont>();
            ASSERT_TRUE(font);
            unique_bstr name;
            CY size{};
            ASSERT_EQ(font->get_Name(name.put()), S_OK);
            ASSERT_EQ(font->get_Size(&size), S_OK);
            EXPECT_FALSE(name.str().empty()) << "the form's font, or the system's nearest face";
            // CY counts ten-thousandths: 11 pixels * 72 / 96 = 8.25 points, and times 10000 that
            // is 82500.
            EXPECT_EQ(size.int64, 82500) << "-11 pixels at 96 per inch: 8.25 points";
        }
    }

    // The container holds exactly this control.
    com_ptr<IOleContainer> container;
    ASSERT_EQ(record.site_seen->GetContainer(container.put()), S_OK);
    com_ptr<IEnumUnknown> objects;
    ASSERT_EQ(container->EnumObjects(OLECONTF_EMBEDDINGS, objects.put()), S_OK);
    // Room for two although one is expected, so a second object would show. Next answers S_FALSE
    // because it fetched fewer than were asked for.
    IUnknown* found[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(objects->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // Next hands over a reference with the pointer; attach takes it so that it is released once.
    // The comparison below relies on COM's rule that an object has a single IUnknown pointer as
    // its identity.
    com_ptr<IUnknown> first = com_ptr<IUnknown>::attach(found[0]);
    EXPECT_EQ(first.get(), record.kept_instance.get());

    // HIMETRIC and the container's pixels, both ways.
    const auto control_site = record.site_seen.try_query<IOleControlSite>();
    ASSERT_TRUE(control_site);
    // HIMETRIC is a hundredth of a millimetre: 2540 is 25.4 mm, one inch, and 1270 half an inch.
    // On a screen of 96 dots per inch that gives 96 and 48 pixels.
    POINTL himetric{2540, 1270};
    POINTF pixels{};
    ASSERT_EQ(control_site->TransformCoords(&himetric, &pixels, XFORMCOORDS_SIZE | XFORMCOORDS_HIMETRICTOCONTAINER),
              S_OK);
    const HDC screen = ::GetDC(nullptr);
    const float dpi_x = static_cast<float>(::GetDeviceCaps(screen, LOGPIXELSX));
    const float dpi_y = static_cast<float>(::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
    EXPECT_FLOAT_EQ(pixels.x, dpi_x) << "one inch";
    EXPECT_FLOAT_EQ(pixels.y, dpi_y / 2) << "half an inch";
    POINTL back{};
    ASSERT_EQ(control_site->TransformCoords(&back, &pixels, XFORMCOORDS_POSITION | XFORMCOORDS_CONTAINERTOHIMETRIC),
              S_OK);
    EXPECT_EQ(back.x, 2540);
    EXPECT_EQ(back.y, 1270);
    EXPECT_EQ(control_site->TransformCoords(&back, &pixels, XFORMCOORDS_SIZE), E_INVALIDARG) << "no direction";
    EXPECT_EQ(control_site->LockInPlaceActive(TRUE), S_OK);
    EXPECT_EQ(control_site->LockInPlaceActive(FALSE), S_OK);
    EXPECT_EQ(control_site->OnControlInfoChanged(), S_OK);
    EXPECT_EQ(control_site->OnFocus(TRUE), S_OK);
    MSG key{};
    // S_FALSE tells the control that the container did not use the key, so the control has to deal
    // with it itself.
    EXPECT_EQ(control_site->TranslateAccelerator(&key, 0), S_FALSE);
}

TEST_F(container_test, ConstructionFailureCarriesTheSystemText)
{
    static constexpr CLSID nothing_registered = {
        0x5D8A2F41, 0x93C7, 0x4E0B, {0xA1, 0x6E, 0x2C, 0x47, 0x90, 0x3B, 0xD8, 0x15}};
    // Each case fails at another step: finding the class, creating the object, asking it for
    // IOleObject. The result of that step has to arrive unchanged as the error's code.
    struct failure_case {
        const char* name;
        CLSID class_id;
        HRESULT create_result;
        HRESULT ole_object_answer;
        HRESULT expected;
    };
    const failure_case cases[] = {
        {"nothing registered", nothing_registered, S_OK, S_OK, REGDB_E_CLASSNOTREG},
        {"the factory fails", sim_connect::class_id, E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
        // What a control served out of process answers, not a plain E_NOINTERFACE.
        {"IOleObject refused", sim_connect::class_id, S_OK, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.create_result = c.create_result;
        script.ole_object_answer = c.ole_object_answer;
        control_description description = sim_connect::description;
        description.class_id = c.class_id;
        try {
            // The control is created in the constructor, unlike its initialisation, which waits
            // for the first use; that is why the failure shows here without a further call.
            ole_control control(description, design_state(), parent.get(), place);
            ADD_FAILURE() << "created";
        } catch (const error& e) {
            EXPECT_EQ(e.code(), c.expected);
            EXPECT_EQ(e.text(), hresult_text(c.expected));
        }
    }
    // The loop compares the error's text with the result of hresult_text itself, so one text is
    // checked here against a literal.
    EXPECT_EQ(hresult_text(REGDB_E_CLASSNOTREG), L"Class not registered");
}

// The last steps the control sees, and that afterwards it, its site and our sink are free.
TEST_F(container_test, TeardownUnadvisesClosesUnsitesAndReleasesEverything)
{
    struct teardown_case {
        const char* name;
        // What the control answers to DoVerb, and so also the code that the error from Open has to
        // carry.
        HRESULT activate_result;
        bool use;
        // Only the last calls are compared, since the set-up sequence before them has its own
        // test. After use the tail begins with the Invoke made by Open, after a failed activation
        // with DoVerb, so an Open that went on despite the failure would show here.
        calls expected_tail;
    };
    const teardown_case cases[] = {
        // The reverse of the set-up (site, state, advise, activate): close, unadvise, unsite.
        {"after use", S_OK, true, {"Invoke", "Close(nosave)", "Unadvise", "SetClientSite(null)"}},
        {"activation failed", E_UNEXPECTED, true, {"DoVerb", "Close(nosave)", "Unadvise", "SetClientSite(null)"}},
        {"never used", S_OK, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.activate_result = c.activate_result;
        record.calls.clear();
        // Lives outside the inner block because the handler captures it by reference and the sink
        // is called again after the control is gone.
        bool handler_called = false;
        {
            sim_connect::control control(parent.get(), place, design_state());
            const auto on_quit = event_slot(sim_connect::description, L"OnQuit");
            ASSERT_TRUE(on_quit);
            control.host().set_event_handler(*on_quit, [&](const event_arguments&) { handler_called = true; });
            if (c.use) {
                try {
                    control.Open(L"2", 0);
                } catch (const error& failure) {
                    EXPECT_EQ(failure.code(), c.activate_result);
                    // A failed initialisation has already torn the control down.
                    EXPECT_EQ(record.instance_references(), 1u);
                    // The second attempt has to throw again without touching the control; new
                    // calls would follow the teardown and change the tail.
                    EXPECT_THROW(control.host().ensure_initialized(), error) << "the failure sticks";
                }
            }
        }
        ASSERT_GE(record.calls.size(), c.expected_tail.size());
        EXPECT_EQ(calls(record.calls.end() - c.expected_tail.size(), record.calls.end()), c.expected_tail);
        EXPECT_EQ(record.instance_references(), 1u) << "only the test's own reference is left";

        if (record.sink_seen) {
            // A control that raises an event after teardown reaches no handler.
            DISPPARAMS none{};
            record.sink_seen->Invoke(3 /* OnQuit */, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            EXPECT_FALSE(handler_called);
            // The host keeps its sink to the end of the process: a control's own thread may go on
            // calling it without a reference, after Unadvise and the last Release.
            IDispatch* const kept = record.sink_seen.detach();
            // detach leaves the test's reference in kept, and Release gives it up and returns what
            // remains: the 1 is the host's own, which also keeps the pointer valid for the call
            // below.
            EXPECT_EQ(kept->Release(), 1u) << "the host's sink would be deleted under the control's threads";
            HRESULT from_thread = E_FAIL;
            // join comes before from_thread is read, so the captures by reference stay valid and
            // need no lock. Starting from E_FAIL means that S_OK can only come from the call.
            std::thread([&] {
                from_thread =
                    kept->Invoke(3 /* OnQuit */, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            }).join();
            EXPECT_EQ(from_thread, S_OK);
            EXPECT_FALSE(handler_called);
        }
        if (record.site_seen) {
            // The site too: a control's thread may report a property change after Close.
            IOleClientSite* const kept = record.site_seen.detach();
            EXPECT_EQ(kept->Release(), 1u) << "the host's site would be deleted under the control's threads";
            const auto notify = com_ptr<IOleClientSite>::copy_from(kept).try_query<IPropertyNotifySink>();
            ASSERT_TRUE(notify);
            HRESULT from_thread = E_FAIL;
            std::thread([&] { from_thread = notify->OnChanged(DISPID_UNKNOWN); }).join();
            EXPECT_EQ(from_thread, S_OK);
        }
        // Gives up the test's last reference to this instance, so that the next case counts the
        // references of a new one.
        record.kept_instance.reset();
    }
}

} // namespace
} // namespace orva::test

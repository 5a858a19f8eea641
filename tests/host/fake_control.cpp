/*
 * Serves a scripted COM object in place of the real control, so that the host can be tested
 * through ordinary COM calls. A registered class factory creates the object, which takes its
 * answers from the test's script and notes in a shared record what the host did. Events run the
 * other way: the host finds the connection point and advises its sink, which lands in the record,
 * where a test can raise events on it. Script and record are held by reference and must outlive
 * the registration and the objects made from it. COM must be initialized on the thread before
 * anything is registered.
 */
#include "tests/host/fake_control.h"

#include "platform/basics/error.h"
#include "platform/ole_host/com_object.h"

#include <gtest/gtest.h>

#include <olectl.h>

#include <string>

namespace orva::test {
namespace {

std::wstring deferred_text; // what the deferred fill-in writes; set just before Invoke fails

// COM passes this callback only the structure and no context, so the text has to come from a
// variable outside the object; a later failure overwrites it. The string allocated here belongs to
// the caller.
HRESULT __stdcall fill_in_deferred(EXCEPINFO* exception)
{
    exception->bstrDescription = ::SysAllocString(deferred_text.c_str());
    return S_OK;
}

std::wstring argument_text(const VARIANT& value)
{
    // The length comes from the BSTR itself, so text with embedded null characters is recorded
    // whole.
    if (value.vt == VT_BSTR)
        return std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal));
    if (value.vt == VT_I4)
        return std::to_wstring(value.lVal);
    // By-reference values end up here too; the record keeps the type next to this text, so a test
    // can still tell them apart.
    return L"?";
}

} // namespace

// COM interfaces have no virtual destructor; the fake deletes itself in its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class fake_control final : public IOleObject,
                           public IDispatch,
                           public IPersistStreamInit,
                           public IConnectionPointContainer,
                           public IOleInPlaceObject {
public:
    fake_control(const fake_script& script, fake_record& record) : script_(script), record_(record) {}

    // Read through `fake_record::instance_references` to check that the host has released what it
    // took.
    ULONG references() const noexcept { return static_cast<ULONG>(refs_); }
    const fake_script& script() const noexcept { return script_; }
    fake_record& record() noexcept { return record_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        *out = nullptr;
        // Asked before `find`, so a script can refuse an interface that the object does implement,
        // with a code of its own. `*out` is already null by then, as COM requires of a failed
        // query.
        const HRESULT answer = scripted_answer(iid);
        if (FAILED(answer))
            return answer;
        *out = find(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() noexcept override
    {
        // Kept in a local because `refs_` is gone once the object has deleted itself.
        const LONG left = --refs_;
        if (left == 0) {
            // A newer control may already have taken this place in the record; then the pointer
            // must stay. Otherwise it is cleared, so that `instance_references` does not follow a
            // dead pointer.
            if (record_.instance == this)
                record_.instance = nullptr;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) noexcept override
    {
        record_.calls.push_back(site ? "SetClientSite" : "SetClientSite(null)");
        // Holds a counted reference until the host sets another site or null, as a real control
        // does.
        site_ = com_ptr<IOleClientSite>::copy_from(site);
        // Setting null leaves `site_seen` alone, so the last real site can still be examined after
        // the host has detached it.
        if (site)
            record_.site_seen = site_;
        return S_OK;
    }
    // Detaching a temporary copy gives the caller a reference of its own to release, while `site_`
    // keeps its own.
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) noexcept override
    {
        *site = com_ptr<IOleClientSite>(site_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD option) noexcept override
    {
        record_.calls.push_back(option == OLECLOSE_NOSAVE ? "Close(nosave)" : "Close");
        // Calling an empty std::function throws, which would end the process in a noexcept method.
        if (script_.during_close)
            script_.during_close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                     LPCRECT place) noexcept override
    {
        record_.calls.push_back("DoVerb");
        auto& seen = record_.activation;
        seen.verb = verb;
        seen.parent = parent;
        // Copied, since the caller's rectangle need only live as long as the call; a null pointer
        // is recorded as an empty rectangle.
        seen.place = place ? *place : RECT{};
        // Runs before the scripted result is returned, so the activation is recorded even when the
        // script makes it fail.
        look_at_site(site);
        return script_.activate_result;
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Update() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) noexcept override { return E_NOTIMPL; }
    // The flag asks a container to call SetClientSite before it loads or initializes the control's
    // state. It is given for the content aspect only, so a host that asks about another aspect
    // does not see it.
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) noexcept override
    {
        record_.calls.push_back("GetMiscStatus");
        *status = (aspect == DVASPECT_CONTENT && script_.site_first) ? OLEMISC_SETCLIENTSITEFIRST : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) noexcept override { return E_NOTIMPL; }

    // IDispatch: the control's methods
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) noexcept override
    {
        record_.calls.push_back("Invoke");
        recorded_invoke call{id, flags, params->cNamedArgs, {}};
        // COM stores arguments last one first. With three of them the loop visits indexes 2, 1 and
        // 0, which is declaration order; with none the body does not run and the unsigned counter
        // does no harm.
        for (UINT i = params->cArgs; i-- > 0;)
            call.arguments.push_back({params->rgvarg[i].vt, argument_text(params->rgvarg[i])});
        // Recorded before the callback runs, so calls that an event handler makes from inside this
        // one follow it in the list.
        record_.invokes.push_back(std::move(call));
        if (script_.during_invoke) {
            // An exception leaving this noexcept method would end the whole test process; caught
            // here, it fails just the running test.
            try {
                script_.during_invoke(id);
            } catch (...) {
                ADD_FAILURE() << "the fake's during_invoke threw";
            }
        }

        // Only DISP_E_EXCEPTION comes with details, and the caller must then pass a structure for
        // them. Other failures return their bare code, and a caller that wants no result may pass
        // null for it.
        if (script_.invoke_result == DISP_E_EXCEPTION)
            describe_failure(*exception);
        else if (SUCCEEDED(script_.invoke_result) && result)
            answer(*result);
        return script_.invoke_result;
    }

    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() noexcept override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) noexcept override
    {
        record_.calls.push_back("Load");
        // This variant offers the interface but refuses to load, leaving InitNew as the way to
        // initialize it. The attempt is in `calls` all the same.
        if (script_.persistence == fake_persistence::init_new_only)
            return E_NOTIMPL;
        std::uint8_t buffer[64];
        ULONG read = 0;
        // The end shows in the count, not in the result, because S_FALSE from a short read also
        // counts as success. A state of 150 bytes arrives as 64, 64 and 22, and the next read
        // gives 0.
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
            record_.loaded_bytes.insert(record_.loaded_bytes.end(), buffer, buffer + read);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() noexcept override
    {
        record_.calls.push_back("InitNew");
        return S_OK;
    }

    // IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override
    {
        *window = nullptr;
        return E_FAIL; // windowless
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UIDeactivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT, LPCRECT) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() noexcept override { return E_NOTIMPL; }

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept override;

private:
    // Private, so that only Release can destroy the object and none can be made on the stack.
    ~fake_control() = default;

    // S_OK only means that the script does not object; `find` still decides whether the interface
    // exists. Plain IDispatch and the control's own dispatch interface are refused together.
    HRESULT scripted_answer(REFIID iid) const noexcept
    {
        if (iid == IID_IOleObject)
            return script_.ole_object_answer;
        if (iid == IID_IDispatch || iid == script_.dispatch_iid)
            return script_.dispatch_answer;
        return S_OK;
    }

    // Each cast selects the base whose method table the caller expects; a bare `this` turned into
    // a void pointer would fit only one of them. IUnknown is inherited through several bases, so
    // it is always answered through IOleObject, as COM identity needs one fixed pointer. No
    // reference is added here; QueryInterface does that.
    void* find(REFIID iid) noexcept
    {
        if (iid == IID_IUnknown || iid == IID_IOleObject)
            return static_cast<IOleObject*>(this);
        if (iid == IID_IDispatch || iid == script_.dispatch_iid)
            return static_cast<IDispatch*>(this);
        if (script_.persistence != fake_persistence::none && iid == IID_IPersistStreamInit)
            return static_cast<IPersistStreamInit*>(this);
        if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
            return static_cast<IOleInPlaceObject*>(this);
        if (script_.has_events && iid == IID_IConnectionPointContainer)
            return static_cast<IConnectionPointContainer*>(this);
        return nullptr;
    }

    // What a real control asks its container while it activates.
    void look_at_site(IOleClientSite* site)
    {
        auto& seen = record_.activation;
        const auto in_place = com_ptr<IOleClientSite>::copy_from(site).try_query<IOleInPlaceSite>();
        // The record then keeps its initial values, among them E_FAIL for `can_activate` and
        // `window_context`.
        if (!in_place)
            return;
        in_place->GetWindow(&seen.site_window);
        seen.can_activate = in_place->CanInPlaceActivate();
        in_place->OnInPlaceActivate();
        com_ptr<IOleInPlaceFrame> frame;
        com_ptr<IOleInPlaceUIWindow> document;
        RECT clip{};
        // The structure's size comes first and must be filled in before the call, since the
        // container may check it.
        OLEINPLACEFRAMEINFO info{sizeof info};
        seen.window_context = in_place->GetWindowContext(frame.put(), document.put(), &seen.context_place, &clip, &info);
        if (frame)
            frame->GetWindow(&seen.frame_window);

        // Ambient properties are read through the site's IDispatch; without one, `user_mode` stays
        // empty.
        const auto ambient = in_place.try_query<IDispatch>();
        DISPPARAMS none{};
        if (!ambient)
            return;
        ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, seen.user_mode.put(),
                        nullptr, nullptr);
        unique_variant other;
        // Asks for a second property to see how the host answers something besides the user mode;
        // only the HRESULT is kept.
        seen.other_ambient = ambient->Invoke(DISPID_AMBIENT_APPEARANCE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                             other.put(), nullptr, nullptr);
    }

    // The default script answers VARIANT_TRUE. For types other than these two only `vt` is
    // written, which is enough for VT_EMPTY.
    void answer(VARIANT& result) const
    {
        result.vt = script_.result_type;
        if (script_.result_type == VT_BOOL)
            result.boolVal = static_cast<VARIANT_BOOL>(script_.result_value);
        else if (script_.result_type == VT_I4)
            result.lVal = script_.result_value;
    }

    // The strings allocated here pass to the caller of Invoke, who must free them.
    void describe_failure(EXCEPINFO& exception) const
    {
        exception.scode = script_.exception_code;
        exception.bstrSource = ::SysAllocString(L"fake control");
        // The description is left unset and a callback handed over instead, so the text reaches
        // only a caller that runs `pfnDeferredFillIn` first.
        if (script_.deferred_fill_in) {
            deferred_text = script_.exception_text;
            exception.pfnDeferredFillIn = fill_in_deferred;
        } else if (!script_.exception_text.empty()) {
            exception.bstrDescription = ::SysAllocString(script_.exception_text.c_str());
        }
    }

    // Starts at the creator's own reference, which the factory hands over to the record.
    LONG refs_ = 1;
    // A reference and not a copy, so a test can change the script between two calls on a living
    // control.
    const fake_script& script_;
    fake_record& record_;
    com_ptr<IOleClientSite> site_;
};
#pragma GCC diagnostic pop

namespace {

// The control's event connection point; it keeps the control alive while someone holds it.
class fake_connection_point final : public com_object<IConnectionPoint> {
public:
    // The point holds the control but the control does not hold the point, so no reference cycle
    // arises.
    explicit fake_connection_point(fake_control& owner) : owner_(com_ptr<fake_control>::copy_from(&owner)) {}

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) noexcept override
    {
        *iid = owner_->script().event_iid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) noexcept override
    {
        return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) noexcept override
    {
        auto& record = owner_->record();
        record.calls.push_back("Advise");
        com_ptr<IDispatch> events;
        // The sink is asked for the event interface itself, not for plain IDispatch; one that does
        // not know that id is refused and no cookie is written.
        if (FAILED(sink->QueryInterface(owner_->script().event_iid, events.put_void())))
            return CONNECT_E_CANNOTCONNECT;
        // The sink lives in the record and not in this object, so Unadvise also works through
        // another connection point of the same control. There is room for one sink: a second
        // Advise replaces the first.
        record.sink = events;
        record.sink_seen = events;
        *cookie = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) noexcept override
    {
        owner_->record().calls.push_back("Unadvise");
        // The only cookie given out is 1; with another one the sink stays connected.
        if (cookie != 1)
            return CONNECT_E_NOCONNECTION;
        owner_->record().sink.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) noexcept override { return E_NOTIMPL; }

private:
    com_ptr<fake_control> owner_;
};

} // namespace

// Defined down here because it needs the complete connection point class. Each call makes a new
// point, whose single reference goes to the caller.
HRESULT fake_control::FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept
{
    *point = nullptr;
    if (iid != script_.event_iid)
        return CONNECT_E_NOCONNECTION;
    *point = make_com<fake_connection_point>(*this).detach();
    return S_OK;
}

namespace {

class fake_factory final : public com_object<IClassFactory> {
public:
    fake_factory(const fake_script& script, fake_record& record) : script_(script), record_(record) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Fails before anything is created, so the record still shows the previous control, if
        // there was one.
        if (FAILED(script_.create_result))
            return script_.create_result;
        auto* control = new fake_control(script_, record_);
        record_.instance = control;
        // Takes over the initial reference without adding one and releases a control kept from
        // before. That one finds `instance` already pointing at its successor and leaves it alone.
        record_.kept_instance = com_ptr<IUnknown>::attach(static_cast<IOleObject*>(control));
        // Gives the caller a second reference. If the script refuses the interface, the control
        // still lives on in the record for the test to examine.
        return control->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

private:
    const fake_script& script_;
    fake_record& record_;
};

} // namespace

ULONG fake_record::instance_references() const
{
    // Includes the reference held by `kept_instance`, so 1 means that nobody else holds the
    // control.
    return instance ? instance->references() : 0;
}

fake_registration::fake_registration(const CLSID& class_id, const fake_script& script, fake_record& record)
{
    // COM keeps its own reference to the factory until it is revoked, so this local one may go at
    // the end of the constructor.
    const auto factory = make_com<fake_factory>(script, record);
    const HRESULT hr = ::CoRegisterClassObject(class_id, static_cast<IClassFactory*>(factory.get()),
                                               CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    // Throwing here also means that the destructor does not run, so no cookie is revoked that was
    // never given.
    if (FAILED(hr))
        throw_hresult(hr);
}

// Has to run on the thread that registered the class, while COM is still initialized there.
fake_registration::~fake_registration()
{
    ::CoRevokeClassObject(cookie_);
}

} // namespace orva::test

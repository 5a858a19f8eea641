/*
 * Joins the COM interfaces a container calls to a queue fed by a simulator link. The host's Invoke
 * reaches open, which prepares the event window, connects and keeps the link once the simulator
 * accepts. From then on push, on the reader thread, queues messages under a lock and wakes the
 * window, and on_wake raises them on the GUI thread to the sinks of the connection point. The
 * misbehaviour modes bend this path at fixed places. Close and the destructor both end in
 * tear_down, which takes the link away before the window, the sinks and the site.
 */
#pragma once
// The stand-in connection control: an ActiveX control with the real control's identifiers
// whose Open and SubscribeSystemEvent talk to the stand-in simulator, and whose events come
// from what that simulator pushes.
#include "platform/basics/com_ptr.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/control/call_rules.h"
#include "stand_ins/control/event_connection_point.h"
#include "stand_ins/control/event_window.h"
#include "stand_ins/control/misbehaviour.h"
#include "stand_ins/control/module.h"
#include "stand_ins/control/old_thunk.h"
#include "stand_ins/control/simulator_link.h"
#include "stand_ins/control/site_checks.h"

#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orva::stand_in {

class outgoing_arguments;

// COM interfaces have no virtual destructor by design: an object is deleted only by its own
// Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class connection_control final : public IOleObject,
                                 public IOleInPlaceObject,
                                 public IPersistStreamInit,
                                 public IOleControl,
                                 public IDispatch,
                                 public IConnectionPointContainer,
                                 private event_window_owner {
public:
    // A new control with one reference, which the caller owns, misbehaving as the
    // environment says (misbehaviour.h). Throws orva::error for an unknown mode.
    static com_ptr<IUnknown> create();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    // At zero the running calls are checked before the delete, so a host that drops its last
    // reference from inside an event ends the process.
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) noexcept override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) noexcept override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD save_option) noexcept override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) noexcept override;
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) noexcept override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* active_site, LONG, HWND parent,
                                     LPCRECT position) noexcept override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) noexcept override { return OLE_S_USEREG; }
    HRESULT STDMETHODCALLTYPE Update() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* id) noexcept override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) noexcept override { return OLE_S_USEREG; }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) noexcept override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) noexcept override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) noexcept override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) noexcept override;
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) noexcept override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) noexcept override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) noexcept override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() noexcept override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) noexcept override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() noexcept override { return INPLACE_E_NOTUNDOABLE; }

    // IPersist, IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) noexcept override;
    // S_FALSE means unchanged, so a container that asks first finds nothing to save.
    HRESULT STDMETHODCALLTYPE IsDirty() noexcept override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) noexcept override;
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) noexcept override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) noexcept override;
    HRESULT STDMETHODCALLTYPE InitNew() noexcept override;

    // IOleControl
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) noexcept override;
    HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) noexcept override;

    // IDispatch, answering for the default dispatch interface too
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argument_error) noexcept override;

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) noexcept override;
    // Knows one event interface; any other iid gets CONNECT_E_NOCONNECTION, and so does the right
    // one in the no_connection_point mode.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) noexcept override;

private:
    connection_control();
    // Private, so that Release is the way to destroy a control. It runs tear_down before the
    // members go, because the link's callback holds a plain pointer to this object.
    ~connection_control();

    // Automation
    void invoke_member(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT& result);
    // Returns true at once when already connected. Otherwise it gives false when no link or no
    // reply comes in time, and throws the simulator's text when the simulator refuses.
    bool open(const std::wstring& client_name, long index);
    // Needs a live link and returns false without one; an error reply is thrown and reaches the
    // host as DISP_E_EXCEPTION.
    bool subscribe_system_event(long event_id, const std::wstring& event_name);
    // A link that exists but has broken counts as not connected, which lets the next open replace
    // it.
    bool connected() const;

    // The simulator link and what it pushes
    void push(pushed_message message) noexcept; // reader thread
    void on_wake() noexcept override;           // GUI thread
    // Stops while events are frozen and leaves the rest queued; FreezeEvents wakes the window
    // again when the count is back at zero.
    void deliver_pushed_messages();
    // Polls the queue every 5 ms for at most two seconds, and returns without raising anything if
    // it stays empty. It does not look at freeze_count_.
    void deliver_inside_call(const wchar_t* call);
    // Holds the lock only while it takes one message, so the reader thread can go on queueing
    // while a sink runs.
    std::optional<pushed_message> next_pushed_message();
    // Must be called without pushed_lock_ held: a link_broken message leads to drop_link, which
    // takes that lock itself.
    void deliver(const pushed_message& message);
    void raise(DISPID id, outgoing_arguments& arguments);
    // Resets the link first and clears the queue second; in the other order the old link could
    // queue more in between.
    void drop_link() noexcept;
    void start_lingering_thread() noexcept;
    // Creates the window on first use. open calls this before it connects, because push uses
    // event_window_ without a null check.
    event_window& events_window();

    // Embedding
    void activate_in_place(IOleClientSite* active_site, HWND parent, LPCRECT position);
    void create_in_place_window(IOleInPlaceSite& site, HWND parent, LPCRECT position);
    RECT initial_position(IOleInPlaceSite& site, LPCRECT position);
    // Can be called when nothing is active: the site is told only if in_place_site_ is set.
    void deactivate_in_place() noexcept;
    void tear_down() noexcept;
    // In the strict-site mode: ends the process when the site answered wrongly.
    void insist(const site_problem& problem, const wchar_t* when) const noexcept;
    void check_ambience_while_loading() const;

    // Starts at one, the reference that create hands to its caller.
    std::atomic<ULONG> references_{1};
    module::lock module_lock_;
    misbehaviour modes_;
    call_rules rules_;
    // Must stay below modes_ and rules_: members are built in this order, and the initializer uses
    // both.
    event_connection_point connection_point_{*this, rules_, modes_.advise_never_returns};
    com_ptr<IOleClientSite> client_site_;
    // Set once the site has accepted OnInPlaceActivate, and so marks that it is still owed an
    // OnInPlaceDeactivate.
    com_ptr<IOleInPlaceSite> in_place_site_;
    com_ptr<IOleAdviseHolder> advise_holder_;
    unique_window in_place_window_;
    // Made for in_place_window_ and reset before it.
    std::unique_ptr<old_thunk_subclass> thunk_;
    // In HIMETRIC units, hundredths of a millimetre, not pixels.
    SIZEL extent_;
    std::array<std::uint8_t, 16> persisted_;
    // Counts nested freezes: two FreezeEvents(TRUE) need two FreezeEvents(FALSE) before events
    // flow again.
    int freeze_count_ = 0;
    // True for as long as an Open runs, its message pumping included; a second Open in that time
    // ends the process.
    bool opening_ = false;

    std::unique_ptr<event_window> event_window_;
    std::unique_ptr<simulator_link> link_;
    // Guards pushed_, which the reader thread fills and the GUI thread empties.
    std::mutex pushed_lock_;
    std::deque<pushed_message> pushed_;
    // Keeps a nested on_wake, from a sink that pumps messages, from starting a second delivery
    // loop.
    bool delivering_ = false;
};
#pragma GCC diagnostic pop

} // namespace orva::stand_in

#pragma once
// The container side of one hosted control: its client site, in-place site, control site,
// ambient properties (IDispatch) and property-change sink, all on one object.
#include "platform/basics/com_ptr.h"
#include "platform/ole_host/com_object.h"
#include "platform/ole_host/container_ambience.h"

#include <ocidl.h>
#include <oleidl.h>

namespace orva {

class client_site final
    : public com_object<IOleClientSite, IOleInPlaceSite, IOleControlSite, IDispatch, IPropertyNotifySink> {
public:
    client_site(HWND parent, RECT place, container_ambience ambience) noexcept
        : parent_(parent), place_(place), ambience_(std::move(ambience))
    {
    }

    // The control of this site, not owned (it owns the site): what the container enumerates.
    void set_control(IUnknown* control) noexcept { control_ = control; }
    com_ptr<IUnknown> control() const noexcept { return com_ptr<IUnknown>::copy_from(control_); }
    // The activated control, told about position changes it asks for.
    void set_in_place_object(com_ptr<IOleInPlaceObject> object) noexcept;
    // Lets go of the control: breaks the reference cycle control -> site -> control.
    void detach() noexcept;

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() noexcept override;
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) noexcept override;
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) noexcept override;
    HRESULT STDMETHODCALLTYPE ShowObject() noexcept override;
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) noexcept override;
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() noexcept override;
    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) noexcept override;
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() noexcept override;
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() noexcept override;
    HRESULT STDMETHODCALLTYPE OnUIActivate() noexcept override;
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO frame_info) noexcept override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) noexcept override;
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) noexcept override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() noexcept override;
    HRESULT STDMETHODCALLTYPE DiscardUndoState() noexcept override;
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() noexcept override;
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) noexcept override;
    // IOleControlSite
    HRESULT STDMETHODCALLTYPE OnControlInfoChanged() noexcept override;
    HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL lock) noexcept override;
    HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** control) noexcept override;
    HRESULT STDMETHODCALLTYPE TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) noexcept override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message, DWORD modifiers) noexcept override;
    HRESULT STDMETHODCALLTYPE OnFocus(BOOL got_focus) noexcept override;
    HRESULT STDMETHODCALLTYPE ShowPropertyFrame() noexcept override;
    // IDispatch: the ambient properties (ambient_properties.h).
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept override;
    // IPropertyNotifySink: the launcher reads no control properties, so changes are accepted.
    HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) noexcept override;
    HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID id) noexcept override;

private:
    void* find_other_interface(REFIID iid) noexcept override;

    HWND parent_;
    RECT place_;
    container_ambience ambience_;
    IUnknown* control_ = nullptr;
    com_ptr<IOleInPlaceObject> in_place_object_;
};

} // namespace orva

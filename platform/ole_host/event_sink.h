#pragma once
// The host's implementation of a control's outgoing dispatch interface: it checks and converts
// each event's arguments to the types of the description's table and calls the bound handler.
// It holds no reference to the host; the host detaches it at teardown.
#include "platform/ole_host/com_object.h"
#include "platform/ole_host/ole_control.h"

#include <oaidl.h>

#include <vector>

namespace orva {

class event_sink final : public com_object<IDispatch> {
public:
    explicit event_sink(const control_description& description);

    void set_handler(size_t slot, event_handler handler);
    // Drops every handler: a control that keeps raising events after teardown reaches nothing.
    void detach() noexcept;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) noexcept override;
    // Unknown DispID: DISP_E_MEMBERNOTFOUND. Wrong argument count: DISP_E_BADPARAMCOUNT.
    // An argument that does not convert: DISP_E_TYPEMISMATCH with its index in *arg_error.
    // No handler bound: S_OK. A throwing handler is reported to the application: S_OK.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept override;

private:
    void* find_other_interface(REFIID iid) noexcept override;
    HRESULT dispatch_event(size_t slot, const DISPPARAMS& params, UINT* arg_error);

    control_description description_;
    std::vector<event_handler> handlers_;
};

} // namespace orva

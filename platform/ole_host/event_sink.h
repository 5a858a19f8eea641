#pragma once
// The host's implementation of a control's outgoing dispatch interface: it checks and converts
// each event's arguments to the types of the description's table and calls the bound handler
// on the GUI thread. An event raised on another thread (against the rules, but some controls
// do) is converted there and handed to the GUI thread with its arguments copied.
// It holds no reference to the host; the host detaches it at teardown and never deletes it (a
// control's own thread may call it after the control has gone).
#include "platform/window/gui_handoff.h"
#include "platform/ole_host/com_object.h"
#include "platform/ole_host/ole_control.h"

#include <oaidl.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orva {

class event_sink final : public com_object<IDispatch> {
public:
    // On the GUI thread, which `handoff` runs work on.
    event_sink(const control_description& description, std::shared_ptr<gui_handoff> handoff);

    void set_handler(size_t slot, event_handler handler);
    // Drops every handler and closes the hand-over: a control that keeps raising events after
    // teardown, on any thread, reaches nothing.
    void detach() noexcept;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) noexcept override;
    // Unknown DispID: DISP_E_MEMBERNOTFOUND. Wrong argument count: DISP_E_BADPARAMCOUNT.
    // An argument that does not convert: the conversion's DISP_E_ code (DISP_E_TYPEMISMATCH,
    // DISP_E_OVERFLOW) with its index in *arg_error. Each refusal is traced. No handler bound:
    // S_OK. A throwing handler is reported to the application: S_OK.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept override;

private:
    void* find_other_interface(REFIID iid) noexcept override;
    HRESULT convert_event(size_t slot, const DISPPARAMS& params, event_arguments& arguments, UINT* arg_error);
    void deliver(size_t slot, const event_arguments& arguments);
    HRESULT hand_over(size_t slot, event_arguments arguments);
    void trace_refusal(size_t slot, const std::wstring& why) noexcept;
    void trace_refusal(std::atomic<unsigned long>& counter, const std::wstring& what) noexcept;

    control_description description_;
    std::shared_ptr<gui_handoff> handoff_;
    std::vector<event_handler> handlers_;                    // GUI thread only
    std::unique_ptr<std::atomic<unsigned long>[]> refusals_; // per slot, counted on any thread
    std::atomic<unsigned long> unknown_refusals_{0};
    std::atomic<bool> foreign_thread_traced_{false};
};

} // namespace orva

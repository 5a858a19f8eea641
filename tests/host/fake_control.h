#pragma once
// A stand-in ActiveX control for the host's tests, registered in-process under a class id. It
// does what the test script says and records what the host did to it.
#include "platform/basics/com_ptr.h"
#include "platform/basics/com_values.h"

#include <ocidl.h>
#include <oleidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::test {

enum class fake_persistence { stream_init, init_new_only, none };

struct fake_script {
    IID dispatch_iid{};
    IID event_iid{};
    HRESULT create_result = S_OK;
    bool site_first = false;
    fake_persistence persistence = fake_persistence::stream_init;
    bool has_events = true;
    // What QueryInterface answers for these interfaces: S_OK gives them, a failure refuses with
    // that code (one served out of process refuses with RPC codes).
    HRESULT ole_object_answer = S_OK;
    HRESULT dispatch_answer = S_OK;
    HRESULT activate_result = S_OK;
    // What Invoke answers: its HRESULT, its result, and for DISP_E_EXCEPTION its details.
    HRESULT invoke_result = S_OK;
    VARTYPE result_type = VT_BOOL;
    long result_value = VARIANT_TRUE;
    SCODE exception_code = E_FAIL;
    std::wstring exception_text;
    bool deferred_fill_in = false;
    // Runs inside Invoke, after the call is recorded: a control may raise events right there.
    std::function<void(DISPID)> during_invoke;
    // Runs inside Close, after the call is recorded: a control may pump messages right there.
    std::function<void()> during_close;
};

struct recorded_argument {
    VARTYPE type;
    std::wstring value;
};

struct recorded_invoke {
    DISPID id;
    WORD flags;
    UINT named_count;
    std::vector<recorded_argument> arguments; // in declaration order
};

// What the control saw of its site while it activated in place.
struct recorded_activation {
    LONG verb = 0;
    HWND parent = nullptr;
    RECT place{};
    HWND site_window = nullptr;
    HRESULT can_activate = E_FAIL;
    HRESULT window_context = E_FAIL;
    RECT context_place{};
    HWND frame_window = nullptr;
    unique_variant user_mode;
    HRESULT other_ambient = S_OK;
};

class fake_control;

struct fake_record {
    std::vector<std::string> calls;
    std::vector<std::uint8_t> loaded_bytes;
    std::vector<recorded_invoke> invokes;
    recorded_activation activation;
    com_ptr<IDispatch> sink;      // while advised
    com_ptr<IDispatch> sink_seen; // kept past Unadvise, to check the host let go of it
    com_ptr<IOleClientSite> site_seen;
    fake_control* instance = nullptr; // the last one created; kept alive by `kept_instance`
    com_ptr<IUnknown> kept_instance;
    ULONG instance_references() const;
};

// Registers a class factory making fake controls under `class_id` for the fixture's lifetime.
class fake_registration {
public:
    fake_registration(const CLSID& class_id, const fake_script& script, fake_record& record);
    ~fake_registration();
    fake_registration(const fake_registration&) = delete;
    fake_registration& operator=(const fake_registration&) = delete;

private:
    DWORD cookie_ = 0;
};

} // namespace orva::test

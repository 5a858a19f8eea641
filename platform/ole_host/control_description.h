#pragma once
// What a host needs to know of an ActiveX control class, declared once as data.
#include "platform/window/event_arguments.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>

namespace orva {

// One outgoing event: its DispID, its name as a design binds it, and its parameter types
// (VT_I4 for integers and enumerations, VT_R4 for floats, VT_BSTR for text), sender excluded.
struct control_event {
    DISPID id;
    const wchar_t* name;
    std::initializer_list<VARTYPE> params;
};

struct control_description {
    CLSID class_id;
    IID dispatch_iid; // the default dispatch interface, queried on first use
    IID event_iid;    // the outgoing interface the host's sink implements
    const control_event* events;
    size_t event_count;

    const control_event* begin() const noexcept { return events; }
    const control_event* end() const noexcept { return events + event_count; }
};

} // namespace orva

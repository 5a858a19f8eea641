#pragma once
// One sink advised on one connection point of a control; Unadvise happens on disconnect().
#include "platform/basics/com_ptr.h"

#include <ocidl.h>

namespace orva {

class advise_connection {
public:
    advise_connection() noexcept = default;
    advise_connection(const advise_connection&) = delete;
    advise_connection& operator=(const advise_connection&) = delete;
    ~advise_connection() { disconnect(); }

    // S_OK once advised; CONNECT_E_NOCONNECTION when the control has no such connection point
    // (or no connection points at all); the control's failure otherwise.
    HRESULT connect(IUnknown& control, REFIID iid, IUnknown& sink) noexcept;
    void disconnect() noexcept;

private:
    com_ptr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

} // namespace orva

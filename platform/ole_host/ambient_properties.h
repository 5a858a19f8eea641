#pragma once
// The ambient properties a container answers through its site's IDispatch, as the containers
// that controls were written against answer them.
#include "platform/ole_host/container_ambience.h"

#include <oaidl.h>

namespace orva {

// Fills `result` with the ambient property `id`: S_OK, or DISP_E_MEMBERNOTFOUND for one a
// container does not know (the control then uses its own default).
HRESULT read_ambient_property(DISPID id, const container_ambience& ambience, VARIANT& result);

} // namespace orva

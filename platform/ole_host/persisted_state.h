#pragma once
// Hands a control its design-time state, through whichever persistence interface it offers.
#include "platform/basics/com_ptr.h"

#include <objidl.h>

#include <cstdint>
#include <vector>

namespace orva {

// Tries, in order: IPersistStreamInit::Load of the bytes, IPersistStreamInit::InitNew,
// IPersistStream::Load of the bytes, IPersistPropertyBag::InitNew, IPersistStorage::InitNew on a
// memory storage; the first that succeeds wins. A control without any of them is left as
// created. Throws orva::error with the first failure when the control offers some but all fail.
void load_persisted_state(IUnknown& control, const std::vector<std::uint8_t>& bytes);

// A stream over a copy of `bytes`, positioned at its start.
com_ptr<IStream> memory_stream(const std::vector<std::uint8_t>& bytes);

} // namespace orva

#pragma once
// Named objects that every process of this user shares, elevated or not: an explicit descriptor
// that grants this user (and no one else) full access, with the low integrity label that lets
// processes of any level use it. The default descriptor would be its maker's level's alone.
#include "platform/unique_handle.h"

namespace orva {

// Creates or opens the named mutex; an empty handle when neither works.
unique_kernel_handle create_same_user_mutex(const wchar_t* name) noexcept;

} // namespace orva

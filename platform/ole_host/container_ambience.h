#pragma once
// What a container tells one hosted control about itself: the form's look and the control's
// own name in the form.
#include "platform/window/form_ambience.h"

#include <string>

namespace orva {

struct container_ambience {
    std::wstring display_name; // the control's name in its form ("sc1")
    form_ambience form;
};

} // namespace orva

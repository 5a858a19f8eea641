#pragma once
// What control runtimes ask of their container, and when: ambient properties as soon as they
// have a site and while they load their state, the container and the control site while they
// activate. Each check gives the first missing or wrong answer, or nothing.
#include <ocidl.h>
#include <oleidl.h>

#include <optional>
#include <string>

namespace orva::stand_in {

using site_problem = std::optional<std::wstring>;

// In SetClientSite: user mode, a live UI, the locale, and a control site.
site_problem check_site_when_set(IOleClientSite& site);
// In Load and InitNew: the display name, font, colours and the container's habits.
site_problem check_ambience_when_loading(IOleClientSite& site);
// In in-place activation: the container and its one object (`control` itself), and the control
// site's locks, coordinate transforms, focus and keyboard calls.
site_problem check_site_when_activating(IOleClientSite& site, IUnknown& control);

} // namespace orva::stand_in

#pragma once
// The add-on.xml of a simulator that reads add-on packages (Prepar3D v4 and later): ours written
// or updated for register, ours removed with its backups for unregister.
#include "setup/commands/file_step.h"

#include <optional>

namespace orva::setup {

// The add-on.xml for our launcher, in place (or forecast); `written` is the replace to keep or undo.
// Throws a refusal for an add-on.xml that is not ours.
outcome put_add_on_xml(const simulator_place& place, const options& o, std::optional<replacement>& written,
                       const report& say);

// Our entry out of exe.xml, then our add-on.xml and its backups removed.
outcome unregister_add_on_xml(const simulator_place& place, const options& o, const report& say);

} // namespace orva::setup

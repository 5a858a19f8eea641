#pragma once
// register for a simulator that reads add-on packages (Prepar3D v4 and later), where two files
// change: this is where what is kept and what is taken back is decided.
#include "setup/commands/file_step.h"

namespace orva::setup {

outcome register_add_on_xml(const simulator_place& place, const options& o, const report& say);

} // namespace orva::setup

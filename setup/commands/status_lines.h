#pragma once
// status's lines about the simulators' files: our entry in exe.xml, our add-on.xml.
#include "setup/commands/file_step.h"

namespace orva::setup {

outcome status_of_exe_xml(const simulator_place& place, const options& o, const report& say);
// exe.xml's line, then add-on.xml's.
outcome status_of_add_on_xml(const simulator_place& place, const options& o, const report& say);

} // namespace orva::setup

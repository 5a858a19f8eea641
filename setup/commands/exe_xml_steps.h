#pragma once
// register and unregister for a simulator that reads only exe.xml, and the write both kinds of
// simulator share: a changed exe.xml replaced (or forecast), an unchanged one left alone.
#include "setup/commands/file_step.h"
#include "setup/xml_edit/exe_xml_edit.h"

namespace orva::setup {

outcome register_in_exe_xml(const simulator_place& place, const options& o, const report& say);
outcome unregister_from_exe_xml(const simulator_place& place, const options& o, const report& say);

// Writes `e` unless it changes nothing or this is a dry run; says which, `change` being what changed.
outcome apply(const std::wstring& at, held_file& file, const edit& e, const std::wstring& change, const options& o,
              const report& say);

// "N entry(ies) of ours removed".
std::wstring removal_change(const edit& e);

} // namespace orva::setup

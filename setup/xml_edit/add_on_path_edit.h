#pragma once
// The launcher's path in an add-on.xml of ours that its user has added to (a command line, say):
// only the bytes of our component's Path change, as our entry's do in exe.xml.
#include "setup/xml_edit/exe_xml_edit.h"

#include <string_view>

namespace orva::setup {

// `bytes` with the one AddOn.Component's Path naming `launcher`. Throws cannot_edit when the file
// has not exactly one component with a Path, or the result does not read back as meant; throws
// as judged_file.
edit with_component_path(std::string_view bytes, std::wstring_view launcher);

} // namespace orva::setup

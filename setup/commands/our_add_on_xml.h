#pragma once
// The add-on.xml this tool writes for the launcher, and how one found on disk is told to be ours.
#include <optional>
#include <string>

namespace orva::setup {

// The element that names a program to start.
inline constexpr wchar_t add_on_component[] = L"AddOn.Component";

// The add-on.xml to write for `launcher`, judged well-formed and reading back its path first.
std::string checked_add_on_xml(const std::wstring& launcher);

// The launcher path of an add-on.xml that this tool wrote or that was copied from the package:
// ours for some path, byte for byte but for the line ending. Nothing for any other file: it
// holds something of someone else's.
std::optional<std::wstring> ours_for(const std::string& bytes);

// Whether register may replace an add-on.xml: ours byte for byte, or one that names our add-on
// and holds our launcher as its only component. Anything else is the user's.
bool replaceable_as_ours(const std::string& bytes);

} // namespace orva::setup

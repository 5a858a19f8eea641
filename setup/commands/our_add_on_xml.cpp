/*
 * Builds the add-on.xml for a launcher and recognises such a file on disk. Recognition needs no
 * stored copy: the launcher path is read out of the file, the whole text is built again for that
 * path, and the two are compared. A looser judgement, by name, category and launcher file name,
 * decides what register may overwrite.
 */
#include "setup/commands/our_add_on_xml.h"

#include "setup/xml_edit/element_text.h"
#include "setup/xml_edit/exe_xml_edit.h"
#include "setup/xml_edit/path_in_xml.h"

#include <windows.h>

#include <filesystem>
#include <string_view>

namespace orva::setup {
namespace {

// Our add-on.xml for a launcher path, with the line ending given.
std::string add_on_xml_for(std::wstring_view launcher, std::string_view eol = "\r\n")
{
    const std::string eol_(eol);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + eol_ +
           "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">" + eol_ +
           "  <AddOn.Name>ORVA</AddOn.Name>" + eol_ +
           "  <AddOn.Description>Starts ORVA when the simulation runs.</AddOn.Description>" + eol_ +
           "  <AddOn.Component>" + eol_ + "    <Category>EXE</Category>" + eol_ + "    <Path>" +
           path_for_file(launcher, CP_UTF8).content + "</Path>" + eol_ + "  </AddOn.Component>" + eol_ +
           "</SimBase.Document>" + eol_;
}

// Only the file name counts, in any letter case: D:\Old\orvalauncher.exe is ours too, so an entry
// for a launcher that has since moved is still recognised.
bool names_our_launcher(const std::wstring& path)
{
    const auto name = std::filesystem::path(trimmed(path)).filename().wstring();
    return ::CompareStringOrdinal(name.c_str(), -1, L"ORVALauncher.exe", -1, TRUE) == CSTR_EQUAL;
}

} // namespace

std::string checked_add_on_xml(const std::wstring& launcher)
{
    auto bytes = add_on_xml_for(launcher);
    // Reads the new text back as it would be read from disk. Unless it yields one component with
    // exactly this path, the throw keeps the bytes from reaching the caller.
    const auto check = judged_file(bytes, add_on_component);
    if (check.entries.size() != 1 || check.entries.front().path != launcher)
        throw cannot_edit{L"the add-on.xml for the launcher's path did not come out as intended"};
    return bytes;
}

std::optional<std::wstring> ours_for(const std::string& bytes)
{
    try {
        const auto check = judged_file(bytes, add_on_component);
        if (check.entries.size() != 1)
            return std::nullopt;
        const auto& path = check.entries.front().path;
        // The path comes from the file itself, so any launcher folder matches. A file that mixes
        // the two line endings matches neither text.
        const bool ours = bytes == add_on_xml_for(path, "\r\n") || bytes == add_on_xml_for(path, "\n");
        return ours ? std::optional<std::wstring>(path) : std::nullopt;
    } catch (const not_well_formed&) {
        // A file that cannot be parsed is not ours; that is an answer here, not an error.
        return std::nullopt;
    } catch (const declares_entities&) {
        return std::nullopt;
    }
}

bool replaceable_as_ours(const std::string& bytes)
{
    // Blank bytes are settled before any parsing: there is nothing in them to lose.
    if (is_blank(bytes) || ours_for(bytes))
        return true;
    try {
        // Each element must occur exactly once, so a second component makes the file the user's.
        // The description is not looked at: a file where only that was edited may still be
        // replaced.
        const auto titles = judged_file(bytes, L"AddOn.Name").entries;
        const auto components = judged_file(bytes, add_on_component).entries;
        const auto categories = judged_file(bytes, L"AddOn.Component/Category").entries;
        return titles.size() == 1 && trimmed(titles.front().text) == our_entry_name && components.size() == 1 &&
               categories.size() == 1 && trimmed(categories.front().text) == L"EXE" &&
               names_our_launcher(components.front().path);
    } catch (const not_well_formed&) {
        return false;
    } catch (const declares_entities&) {
        return false;
    }
}

} // namespace orva::setup

/*
 * Swaps the launcher path inside an add-on.xml while keeping the rest of its editable text. The
 * parser's reading and a byte-level search must each find exactly one component; the new path then
 * goes into a copy, which is encoded and judged again before it is returned.
 */
#include "setup/xml_edit/add_on_path_edit.h"

#include "setup/xml_edit/entry_spans.h"
#include "setup/xml_edit/file_encoding.h"
#include "setup/xml_edit/path_in_xml.h"

namespace orva::setup {
namespace {

constexpr wchar_t component_element[] = L"AddOn.Component";

// Where, in the editable text, the Path content of the file's one component lies.
byte_span path_content_span(const std::string& text)
{
    const cannot_edit unclear{L"its component's path could not be found byte by byte"};
    const auto layout = locate_entries(text, "AddOn.Component");
    if (!layout || layout->entries.size() != 1)
        throw unclear;
    const auto content = child_content(text, layout->entries.front(), "Path");
    if (!content)
        throw unclear;
    const size_t begin = static_cast<size_t>(content->data() - text.data());
    return {begin, begin + content->size()};
}

} // namespace

edit with_component_path(std::string_view bytes, std::wstring_view launcher)
{
    const auto before = judged_file(bytes, component_element);
    const auto encoding = encoding_of(bytes);
    const auto text = encoding ? editable_text(bytes, *encoding) : std::nullopt;
    // Without an encoding there is no text either, so past this check *encoding can be read.
    if (before.entries.size() != 1 || !text)
        throw cannot_edit{L"it is not an add-on.xml this tool can update"};
    const auto path = path_for_file(launcher, editable_code_page(*encoding));
    const auto span = path_content_span(*text);
    auto new_text = *text;
    new_text.replace(span.begin, span.end - span.begin, path.content);
    auto new_bytes = file_bytes(new_text, *encoding);
    // The parser must read back path.path from the written path.content, or the bytes are not
    // returned.
    const auto after = judged_file(new_bytes, component_element);
    if (after.entries.size() != 1 || after.entries.front().path != path.path)
        throw cannot_edit{L"the updated add-on.xml did not come out as intended"};
    // False when the path already stood there in the same spelling.
    const bool changed = new_bytes != bytes;
    return {std::move(new_bytes), changed, 1};
}

} // namespace orva::setup

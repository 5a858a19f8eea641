/*
 * Finds the byte ranges of the root's launch entries by walking from one '<' to the next and
 * counting how deep the tags are nested. Comments, CDATA and the like are jumped over, and the
 * pass stops at the root's end tag. The same pass notes the line ending and indentation, so that
 * new text can match the file. The offsets refer to exactly the bytes passed in and go stale with
 * any edit before them.
 */
#include "setup/entry_spans.h"

namespace orva::setup {
namespace {

constexpr auto npos = std::string_view::npos;

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of the markup that starts at `at`, for the kinds that hold no tags.
size_t skip_markup(std::string_view bytes, size_t at)
{
    struct kind {
        std::string_view open, close;
    };
    // The order counts: "<!" is also the start of a comment and of a CDATA section, so it must
    // come last, or a '>' inside a comment would end it early.
    constexpr kind kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    for (const auto& k : kinds) {
        if (bytes.compare(at, k.open.size(), k.open) == 0) {
            const auto close = bytes.find(k.close, at + k.open.size());
            return close == npos ? npos : close + k.close.size();
        }
    }
    // An unchanged position tells the caller that this is an ordinary tag; npos means the markup
    // is never closed.
    return at;
}

// The '>' that ends the tag starting at `at`, past quoted attribute values.
size_t tag_end(std::string_view bytes, size_t at)
{
    // Holds the quote character that opened the value, so only the same one closes it. In a="it's
    // > b" neither the apostrophe nor the '>' has any effect.
    char quote = 0;
    for (size_t i = at + 1; i < bytes.size(); ++i) {
        if (quote)
            quote = bytes[i] == quote ? 0 : quote;
        else if (bytes[i] == '"' || bytes[i] == '\'')
            quote = bytes[i];
        else if (bytes[i] == '>')
            return i;
    }
    return npos;
}

// Reads up to a blank, line break, '/' or '>', so the caller compares whole names: "Launch.Addons"
// does not pass for "Launch.Addon".
std::string_view tag_name(std::string_view bytes, size_t name_start)
{
    size_t end = name_start;
    while (end < bytes.size() && !blank(bytes[end]) && bytes[end] != '\r' && bytes[end] != '\n' &&
           bytes[end] != '/' && bytes[end] != '>')
        ++end;
    return bytes.substr(name_start, end - name_start);
}

// Gives the blanks before `at` only when they reach back to the start of a line; after other
// content there is no indentation to copy.
std::string indent_before(std::string_view bytes, size_t at)
{
    size_t start = at;
    while (start > 0 && blank(bytes[start - 1]))
        --start;
    return start == 0 || bytes[start - 1] == '\n' ? std::string(bytes.substr(start, at - start)) : std::string();
}

} // namespace

std::optional<entry_layout> locate_entries(std::string_view bytes, std::string_view element)
{
    entry_layout layout;
    const auto first_break = bytes.find('\n');
    layout.eol = first_break != npos && first_break > 0 && bytes[first_break - 1] == '\r' ? "\r\n" : "\n";
    // The number of elements open before the current tag: the root's children are met at depth 1.
    // In <R><A><B/></A></R> it goes 1, 2, stays 2 for the empty B, then </A> brings it to 1 and
    // closes the entry, and </R> brings it to 0.
    int depth = 0;
    bool indent_known = false;
    size_t entry_start = npos;  // of an entry whose end tag is still to come
    for (size_t i = bytes.find('<'); i != npos; i = bytes.find('<', i)) {
        if (const auto skipped = skip_markup(bytes, i); skipped != i) {
            if (skipped == npos)
                return std::nullopt;
            i = skipped;
            continue;
        }
        const auto end = tag_end(bytes, i);
        if (end == npos)
            return std::nullopt;
        if (bytes[i + 1] == '/') {
            if (--depth == 1 && entry_start != npos) {
                layout.entries.push_back({entry_start, end + 1});
                entry_start = npos;
            } else if (depth == 0) {
                layout.root_end = i;
                return layout;
            }
        } else {
            const bool empty_element = bytes[end - 1] == '/';
            // Only direct children of the root count, so an element of the same name nested deeper
            // is no entry.
            if (depth == 1) {
                if (!indent_known)
                    layout.indent = indent_before(bytes, i);
                indent_known = true;
                if (tag_name(bytes, i + 1) == element) {
                    if (empty_element)
                        layout.entries.push_back({i, end + 1});
                    else
                        entry_start = i;
                }
            }
            depth += empty_element ? 0 : 1;
        }
        i = end + 1;
    }
    // Reached when no end tag closes the root, as with an empty root <R/>, which has no place to
    // insert before.
    return std::nullopt;
}

// In "\n  <A/>\r\n" the span [3, 7) grows to [1, 9): the blanks before it and the line ending
// after it go, the line break before stays. If anything else shares the line, the span comes back
// unchanged. At the end of the file no line ending is needed.
byte_span whole_lines(std::string_view bytes, byte_span span)
{
    size_t begin = span.begin;
    while (begin > 0 && blank(bytes[begin - 1]))
        --begin;
    if (begin > 0 && bytes[begin - 1] != '\n')
        return span;  // other content before it on its line
    size_t end = span.end;
    while (end < bytes.size() && blank(bytes[end]))
        ++end;
    if (bytes.compare(end, 2, "\r\n") == 0)
        end += 2;
    else if (end < bytes.size() && bytes[end] == '\n')
        ++end;
    else if (end < bytes.size())
        return span;  // other content after it on its line
    return {begin, end};
}

} // namespace orva::setup

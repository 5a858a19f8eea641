/*
 * Loads a file's bytes into an MSXML 6 document and reports either the parse error or the matching
 * entries. check_xml sets up a fresh document for each call, hands it the bytes as an array, and
 * then goes to read_parse_error or read_entries. A file that is not well-formed is a normal
 * result, while failing COM calls are mostly thrown as errors. The calling thread must have COM
 * initialised before any of this.
 */
#include "setup/xml_edit/xml_check.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/com_values.h"
#include "platform/basics/error.h"

#include <windows.h>
#include <msxml2.h>

namespace orva::setup {
namespace {

// DOMDocument60 and IXMLDOMDocument2 as MSXML 6 documents them; MinGW-w64's headers stop at 3.0.
constexpr CLSID dom_document60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID dom_document2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Owns a one-dimensional array of bytes for IXMLDOMDocument::load.
struct byte_array {
    SAFEARRAY* array = nullptr;
    explicit byte_array(std::string_view bytes)
    {
        array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        if (!array)
            throw std::bad_alloc();
        void* data = nullptr;
        throw_if_failed(::SafeArrayAccessData(array, &data));
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        // The array stays locked until this call, and SafeArrayDestroy refuses a locked array.
        throw_if_failed(::SafeArrayUnaccessData(array));
    }
    ~byte_array() { ::SafeArrayDestroy(array); }
    // A copy would hold the same pointer, and the array would be destroyed twice.
    byte_array(const byte_array&) = delete;
    byte_array& operator=(const byte_array&) = delete;
};

void set_flag(IXMLDOMDocument2& document, const wchar_t* name, bool value)
{
    const unique_bstr property(name);
    VARIANT flag;
    ::VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    throw_if_failed(document.setProperty(property.get(), flag));
}

com_ptr<IXMLDOMDocument2> strict_document()
{
    com_ptr<IXMLDOMDocument2> document;
    const HRESULT created =
        ::CoCreateInstance(dom_document60, nullptr, CLSCTX_INPROC_SERVER, dom_document2, document.put_void());
    if (FAILED(created))
        throw error(L"MSXML 6 cannot be used: " + hresult_text(created), created);
    // Loading must be synchronous: check_xml reads the result and the nodes as soon as load
    // returns.
    throw_if_failed(document->put_async(VARIANT_FALSE));
    // Only well-formedness is judged, so a DOCTYPE does not make the file answer to its DTD.
    throw_if_failed(document->put_validateOnParse(VARIANT_FALSE));
    throw_if_failed(document->put_resolveExternals(VARIANT_FALSE));
    // MSXML 6 refuses any DOCTYPE by default, Wine's reads it: the same rule on both. A file
    // whose DOCTYPE declares entities is refused before it comes here (judged_file).
    set_flag(*document.get(), L"ProhibitDTD", false);
    // Whitespace is part of what must survive; keeping it also keeps text values exact.
    throw_if_failed(document->put_preserveWhiteSpace(VARIANT_TRUE));
    return document;
}

void read_parse_error(IXMLDOMDocument2& document, xml_check& check)
{
    com_ptr<IXMLDOMParseError> parse_error;
    throw_if_failed(document.get_parseError(parse_error.put()));
    unique_bstr reason;
    // A reason that cannot be had is left empty, and check_xml then fills in the text of the
    // HRESULT.
    if (SUCCEEDED(parse_error->get_reason(reason.put())))
        check.reason = reason.str();
    // The parser's text can end in a line break, which would split the message it is put into.
    while (!check.reason.empty() && (check.reason.back() == L'\n' || check.reason.back() == L'\r'))
        check.reason.pop_back();
    if (FAILED(parse_error->get_line(&check.line)))
        check.line = 0;
    if (FAILED(parse_error->get_linepos(&check.column)))
        check.column = 0;
}

std::wstring child_text(IXMLDOMNode& node, const wchar_t* name)
{
    com_ptr<IXMLDOMNode> child;
    const unique_bstr query(name);
    const HRESULT found = node.selectSingleNode(query.get(), child.put());
    throw_if_failed(found);
    // S_FALSE means no match and counts as success, so throw_if_failed lets it through. A missing
    // child and an empty one both give an empty string; of several with the same name, the first
    // is read.
    if (found == S_FALSE || !child)
        return {};
    unique_bstr text;
    throw_if_failed(child->get_text(text.put()));
    return text.str();
}

// `element` is a name, or a path below the root ending in one (`Group/Launch.Addon`).
std::vector<launch_entry> read_entries(IXMLDOMDocument2& document, std::wstring_view path)
{
    const auto slash = path.rfind(L'/');
    const auto element = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    const auto parents = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash + 1);
    com_ptr<IXMLDOMNodeList> nodes;
    // All elements at the level are selected, not just those with the wanted name, because an
    // entry's position counts its other siblings too. The star matches elements only, so comments
    // and whitespace do not shift the count.
    const unique_bstr query(L"/*/" + std::wstring(parents) + L"*");
    throw_if_failed(document.selectNodes(query.get(), nodes.put()));
    long count = 0;
    throw_if_failed(nodes->get_length(&count));
    std::vector<launch_entry> entries;
    for (long i = 0; i < count; ++i) {
        com_ptr<IXMLDOMNode> node;
        throw_if_failed(nodes->get_item(i, node.put()));
        unique_bstr name;
        throw_if_failed(node->get_nodeName(name.put()));
        // The comparison is exact, including case. A skipped element still uses up its index: an
        // entry after two others gets position 2.
        if (name.str() != element)
            continue;
        unique_bstr text;
        throw_if_failed(node->get_text(text.put()));
        entries.push_back({child_text(*node.get(), L"Name"), child_text(*node.get(), L"Disabled"),
                           child_text(*node.get(), L"ManualLoad"), child_text(*node.get(), L"Path"),
                           static_cast<size_t>(i), text.str()});
    }
    return entries;
}

} // namespace

xml_check check_xml(std::string_view bytes, std::wstring_view element)
{
    auto document = strict_document();
    const byte_array data(bytes);
    VARIANT source;
    ::VariantInit(&source);
    // The variant only borrows the array and is never cleared, since VariantClear would destroy
    // what `data` destroys at the end of the function.
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = data.array; // still owned by `data`
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT hr = document->load(source, &loaded);
    xml_check check;
    // For a malformed file load returns S_FALSE, which is a success code, so the HRESULT alone
    // does not tell; `loaded` has to be tested as well.
    if (FAILED(hr) || loaded != VARIANT_TRUE) {
        read_parse_error(*document.get(), check);
        if (check.reason.empty())
            check.reason = hresult_text(FAILED(hr) ? hr : S_FALSE);
        return check;
    }
    check.well_formed = true;
    // Entries are read only from a document that loaded, so a result that is not well-formed has
    // an empty list, which does not mean that the file has no entries.
    check.entries = read_entries(*document.get(), element);
    return check;
}

} // namespace orva::setup

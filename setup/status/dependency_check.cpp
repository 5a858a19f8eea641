/*
 * Maps a library file without running its code, walks its import table and returns the DLL names
 * that cannot be located. missing_dependencies() gets the names from imported_names(), which reads
 * the descriptors through the bounds-checked mapped_image::at(), then puts each to findable(). The
 * names are copies, so the search does not need the image to stay mapped.
 */
#include "setup/status/dependency_check.h"

#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace orva::setup {
namespace {

// Mapped as an image for reading only: the sections lie at their addresses, nothing runs.
class mapped_image {
public:
    explicit mapped_image(const std::wstring& path)
        : module_(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    // The bytes at `rva`, when `size` of them lie inside the image.
    const BYTE* at(DWORD rva, size_t size) const
    {
        const auto* base = this->base();
        if (!base)
            return nullptr;
        const auto* nt = headers();
        // The first comparison keeps the subtraction from wrapping. With SizeOfImage 0x5000, an
        // rva of 0x4FF0 leaves 16 bytes, so a 20-byte import descriptor there gives nullptr.
        if (!nt || rva > nt->OptionalHeader.SizeOfImage || nt->OptionalHeader.SizeOfImage - rva < size)
            return nullptr;
        return base + rva;
    }
    const IMAGE_NT_HEADERS* headers() const
    {
        const auto* base = this->base();
        if (!base)
            return nullptr;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        // IMAGE_NT_HEADERS has the layout of this build's own bitness, so the optional header's
        // magic must match it; a library of the other bitness gives nullptr and therefore no
        // import names.
        return dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
                       nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC
                   ? nt
                   : nullptr;
    }

private:
    // The handle of a module loaded as a resource image carries flags in its low bits.
    const BYTE* base() const
    {
        return module_ ? reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(module_.get()) & ~ULONG_PTR(3))
                       : nullptr;
    }
    unique_module module_;
};

std::vector<std::string> imported_names(const mapped_image& image)
{
    std::vector<std::string> names;
    const auto* nt = image.headers();
    if (!nt)
        return names;
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Size only tells whether there is a table at all; the walk ends at a descriptor with a zero
    // Name or at the end of the image.
    for (DWORD at = directory.VirtualAddress; directory.Size != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* entry =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.at(at, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!entry || entry->Name == 0)
            break;
        const auto* name = reinterpret_cast<const char*>(image.at(entry->Name, 1));
        if (!name)
            break;
        names.emplace_back(name, ::strnlen(name, MAX_PATH));
    }
    return names;
}

bool findable(const std::wstring& name, const std::wstring& folder)
{
    if (::GetModuleHandleW(name.c_str()))
        return true;
    const auto beside = folder + name;
    if (::GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    wchar_t found[MAX_PATH] = {};
    return ::SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
}

} // namespace

std::wstring missing_dependencies(const std::wstring& library)
{
    // Keeps the trailing separator, so a name can be appended directly. Without a separator
    // find_last_of gives npos, npos + 1 is 0, and the folder is empty.
    const auto folder = library.substr(0, library.find_last_of(L"\\/") + 1);
    std::wstring missing;
    for (const auto& name : imported_names(mapped_image(library))) {
        const auto wide = ansi_to_wide(name);
        if (!findable(wide, folder))
            missing += (missing.empty() ? L"" : L", ") + wide;
    }
    return missing;
}

} // namespace orva::setup

/*
 * Reads the first bytes of a file, works out from its DOS and PE headers which processor it was
 * built for, and puts the result into words. read_image_file() passes the bytes to machine_of(),
 * where each structure is copied out through read_at(), and asks version_of() for the version only
 * when the headers are those of an image.
 */
#include "setup/status/image_file.h"

#include "platform/basics/resources.h"
#include "platform/basics/unique_handle.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace orva::setup {
namespace {

constexpr DWORD header_bytes = 4096; // the DOS and PE headers lie within the first page

template <typename T>
bool read_at(const std::vector<char>& bytes, size_t at, T& value)
{
    // Testing `at` first keeps the subtraction from wrapping; data cut off in the middle of a T is
    // refused whole.
    if (at > bytes.size() || bytes.size() - at < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return true;
}

image_machine machine_of(const std::vector<char>& bytes)
{
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER file{};
    WORD optional_magic = 0;
    // A negative e_lfanew would turn into a huge offset in the cast to size_t below.
    if (!read_at(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
        return image_machine::not_an_image;
    const size_t pe = static_cast<size_t>(dos.e_lfanew);
    // With e_lfanew 248 the signature is read at 248, the 20-byte file header at 252 and the
    // optional header's magic at 272.
    if (!read_at(bytes, pe, signature) || signature != IMAGE_NT_SIGNATURE ||
        !read_at(bytes, pe + sizeof(signature), file) ||
        !read_at(bytes, pe + sizeof(signature) + sizeof(file), optional_magic))
        return image_machine::not_an_image;
    // Machine and magic must agree: an I386 file with the 64-bit magic ends up as `other`, as does
    // any further processor.
    if (file.Machine == IMAGE_FILE_MACHINE_I386 && optional_magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return image_machine::x86;
    if (file.Machine == IMAGE_FILE_MACHINE_AMD64 && optional_magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return image_machine::x64;
    return image_machine::other;
}

// Loaded as data only: nothing of it runs, and a file of the other architecture will do.
std::wstring version_of(const std::wstring& path)
{
    const unique_module data(
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    return data ? file_version(data.get()) : std::wstring();
}

} // namespace

std::optional<image_file> read_image_file(const std::wstring& path, unsigned long* error)
{
    const unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<char> bytes(header_bytes);
    DWORD read = 0;
    if (!file || !::ReadFile(file.get(), bytes.data(), header_bytes, &read, nullptr)) {
        if (error)
            *error = ::GetLastError();
        return std::nullopt;
    }
    // A file shorter than the buffer must not be judged by the zeros behind its data. An empty
    // file leaves no bytes and becomes not_an_image, not an error.
    bytes.resize(read);
    image_file image;
    image.machine = machine_of(bytes);
    if (image.machine != image_machine::not_an_image)
        image.version = version_of(path);
    return image;
}

std::wstring describe(image_machine machine)
{
    switch (machine) {
    case image_machine::x86: return L"32-bit image (x86)";
    case image_machine::x64: return L"64-bit image (x64)";
    case image_machine::other: return L"image for another processor";
    case image_machine::not_an_image: break;
    }
    return L"not a program image";
}

std::wstring bitness(image_machine machine)
{
    return machine == image_machine::x86 ? L"32-bit" : machine == image_machine::x64 ? L"64-bit" : describe(machine);
}

} // namespace orva::setup

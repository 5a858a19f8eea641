/*
 * Gets pixels out of GDI and into plain screen_image values, compares them, and writes them to BMP
 * or PNG files. Capturing the screen and drawing an icon take the same path: both draw into a
 * pixel_canvas, whose image() copies the bitmap's memory into a vector. From then on no GDI object
 * is involved, so an image can outlive the canvas. Handles and selections are held by small owner
 * classes, and the order in which these are destroyed matters. Failures of the drawing and saving
 * calls that are checked are thrown as exceptions.
 */
#include "tests/support/screen_image.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <optional>
#include <string>

namespace orva::test {

namespace {

// For DCs made with CreateCompatibleDC, which are ended with DeleteDC. A DC from GetDC has to be
// given back with ReleaseDC instead, hence the separate screen_dc.
struct memory_dc_traits {
    using pointer = HDC;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::DeleteDC(h); }
};
template <typename Object>
struct gdi_object_traits {
    using pointer = Object;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::DeleteObject(h); }
};
using unique_memory_dc = unique_handle<memory_dc_traits>;
using unique_bitmap = unique_handle<gdi_object_traits<HBITMAP>>;
using unique_brush = unique_handle<gdi_object_traits<HBRUSH>>;

class screen_dc {
public:
    screen_dc() : dc_(::GetDC(nullptr))
    {
        if (!dc_)
            throw error(L"The screen cannot be read.");
    }
    screen_dc(const screen_dc&) = delete;
    screen_dc& operator=(const screen_dc&) = delete;
    ~screen_dc() { ::ReleaseDC(nullptr, dc_); }
    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and puts the previous one back at the end, because a GDI object must
// not be deleted while it is selected. It owns neither the DC nor the object, so both must outlive
// it.
class selection {
public:
    selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    selection(const selection&) = delete;
    selection& operator=(const selection&) = delete;
    ~selection() { ::SelectObject(dc_, previous_); }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A 32-bit top-down bitmap whose pixels we can read directly, selected into its own DC.
class pixel_canvas {
public:
    pixel_canvas(int width, int height) : width_(width), height_(height)
    {
        // Also rejects an empty or inverted rectangle from capture_screen, whose differences
        // arrive here as width and height.
        if (width <= 0 || height <= 0)
            throw error(L"An image needs a size.");
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so the first pixel in memory is the top
        // left one, as screen_image expects.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Sets bits_ to the pixel memory, which belongs to the bitmap and is valid only as long as
        // bitmap_ is.
        bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        dc_.reset(::CreateCompatibleDC(nullptr));
        if (!bitmap_ || !dc_)
            throw error(L"No memory for an image.");
        selected_.emplace(dc_.get(), bitmap_.get());
    }
    HDC dc() const noexcept { return dc_.get(); }

    screen_image image() const
    {
        ::GdiFlush();
        // GDI may batch drawing calls, so the flush above has to come before the memory is read.
        // At 32 bits a pixel the rows need no padding, so the whole image is one run of width
        // times height values.
        const auto* first = static_cast<const std::uint32_t*>(bits_);
        screen_image result{width_, height_, {first, first + static_cast<size_t>(width_) * height_}};
        for (auto& pixel : result.pixels)
            pixel &= 0x00FFFFFF;
        return result;
    }

private:
    int width_;
    int height_;
    void* bits_ = nullptr;
    unique_bitmap bitmap_;
    unique_memory_dc dc_;
    // Declared last so that it is destroyed first: the bitmap is deselected, then the DC is
    // deleted, then the bitmap. Moving it up would break that order.
    std::optional<selection> selected_;
};

// For 0x00336699, shift 16 gives red 0x33, shift 8 green 0x66 and shift 0 blue 0x99. The result is
// a signed int, so two channels can be subtracted.
int channel(std::uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

void save_bmp(const screen_image& image, const std::filesystem::path& file)
{
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes: 15 + 3 = 18,
    // and clearing the two low bits gives 16.
    const auto row_size = static_cast<DWORD>((image.width * 3 + 3) & ~3);
    const DWORD pixel_bytes = row_size * static_cast<DWORD>(image.height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + pixel_bytes;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = image.width;
    info.biHeight = image.height; // positive: rows bottom to top
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = pixel_bytes;

    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    // One buffer serves every row. The loop writes only the colour bytes, so the padding at the
    // end stays zero.
    std::string row(row_size, '\0');
    // Runs from the last row up, to match the positive height in the header. Each pixel is stored
    // as blue, green, red.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const auto pixel = image.at(x, y);
            row[x * 3 + 0] = static_cast<char>(channel(pixel, 0));
            row[x * 3 + 1] = static_cast<char>(channel(pixel, 8));
            row[x * 3 + 2] = static_cast<char>(channel(pixel, 16));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // The stream keeps its failed state, so this one test also catches a file that could not be
    // opened and any earlier write that failed.
    if (!out.flush())
        throw error(L"Cannot write " + file.wstring());
}

// COM for the calling thread, for as long as this object lives.
class com_apartment {
public:
    com_apartment() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
        // Another apartment kind already set up on this thread serves us as well.
        if (FAILED(result_) && result_ != RPC_E_CHANGED_MODE)
            throw_hresult(result_);
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;
    ~com_apartment()
    {
        // Each successful CoInitializeEx needs one CoUninitialize, also when it returned S_FALSE
        // because COM was already set up. After RPC_E_CHANGED_MODE there is nothing of ours to
        // undo.
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }

private:
    HRESULT result_;
};

void save_png(const screen_image& image, const std::filesystem::path& file)
{
    // Declared before the COM pointers so that it is destroyed after them; releasing an interface
    // after CoUninitialize would not be valid.
    com_apartment apartment;
    com_ptr<IWICImagingFactory> factory;
    throw_if_failed(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IWICImagingFactory), factory.put_void()));
    const UINT stride = static_cast<UINT>(image.width) * 4;
    com_ptr<IWICBitmap> bitmap;
    // A 0x00RRGGBB value lies in little-endian memory as blue, green, red and an unused byte,
    // which is the 32bppBGR layout, so the pixels are handed over as they are. The parameter is
    // not const, hence the cast.
    throw_if_failed(factory->CreateBitmapFromMemory(
        static_cast<UINT>(image.width), static_cast<UINT>(image.height), GUID_WICPixelFormat32bppBGR, stride,
        stride * static_cast<UINT>(image.height),
        reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(image.pixels.data())), bitmap.put()));

    com_ptr<IWICStream> stream;
    throw_if_failed(factory->CreateStream(stream.put()));
    throw_if_failed(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE));
    com_ptr<IWICBitmapEncoder> encoder;
    throw_if_failed(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()));
    throw_if_failed(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    com_ptr<IWICBitmapFrameEncode> frame;
    com_ptr<IPropertyBag2> options;
    throw_if_failed(encoder->CreateNewFrame(frame.put(), options.put()));
    throw_if_failed(frame->Initialize(options.get()));
    throw_if_failed(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height)));
    // SetPixelFormat takes this as a request and writes back the format it will really use.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    throw_if_failed(frame->SetPixelFormat(&format));
    // WriteSource converts to whatever format the encoder settled on.
    throw_if_failed(frame->WriteSource(bitmap.get(), nullptr));
    // The frame has to be committed before the encoder, whose Commit finishes the file.
    throw_if_failed(frame->Commit());
    throw_if_failed(encoder->Commit());
}

bool is_png(const std::filesystem::path& file)
{
    auto extension = file.extension().wstring();
    // Lower case first, so "shot.PNG" is saved as PNG too.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    return extension == L".png";
}

} // namespace

bool screen_image::uniform() const
{
    // An empty image counts as uniform: the lambda is then not called, so front() is not reached.
    return std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p == pixels.front(); });
}

screen_image capture_screen(const RECT& area)
{
    pixel_canvas canvas(area.right - area.left, area.bottom - area.top);
    screen_dc screen;
    // CAPTUREBLT includes layered windows in the copy. The area's left and top may be negative,
    // for a monitor left of or above the primary one.
    if (!::BitBlt(canvas.dc(), 0, 0, area.right - area.left, area.bottom - area.top, screen.get(), area.left, area.top,
                  SRCCOPY | CAPTUREBLT))
        throw_last_error();
    return canvas.image();
}

screen_image draw_icon(HICON icon, int width, int height, std::uint32_t background)
{
    pixel_canvas canvas(width, height);
    // COLORREF keeps red in the lowest byte, the reverse of our pixels, so the channels are taken
    // apart and rebuilt: 0x00F0E0C8 becomes 0x00C8E0F0.
    const COLORREF fill = RGB(channel(background, 16), channel(background, 8), channel(background, 0));
    unique_brush brush(::CreateSolidBrush(fill));
    const RECT all{0, 0, width, height};
    ::FillRect(canvas.dc(), &all, brush.get());
    // DI_NORMAL applies the icon's mask as well as its image, so the background filled in above
    // shows through where the icon is clear.
    if (!::DrawIconEx(canvas.dc(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL))
        throw_last_error();
    return canvas.image();
}

double mean_difference(const screen_image& a, const screen_image& b)
{
    // Testing for no pixels also keeps the division below from dividing by zero, so two empty
    // images count as different.
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 255.0;
    double total = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            total += std::abs(channel(a.pixels[i], shift) - channel(b.pixels[i], shift));
    // Divides by three channels a pixel. Two one-pixel images 0x00000000 and 0x00000006 differ by
    // 6 in blue alone, which gives 6 / 3 = 2.0.
    return total / (3.0 * static_cast<double>(a.pixels.size()));
}

void save_image(const screen_image& image, const std::filesystem::path& file)
{
    if (is_png(file))
        save_png(image, file);
    else
        save_bmp(image, file);
}

} // namespace orva::test

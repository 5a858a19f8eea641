/*
 * Subclasses a window through 13 bytes of x86 code written into read-write memory. The constructor
 * builds the code and installs it as the window procedure; the code overwrites the window handle
 * argument with the object's address and jumps to through_thunk, which counts the message and
 * passes it to the previous procedure. The destructor reinstates that procedure before it frees
 * the memory. Outside 32-bit x86 builds the constructor only stores the window handle.
 */
#include "stand_ins/control/old_thunk.h"

#include "platform/basics/error.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace orva::stand_in {

#if defined(__i386__)
namespace {

#pragma pack(push, 1)
// The processor reads these fields as one unbroken run of instructions. Without packing, target
// would move from offset 9 to 12.
struct thunk_code {
    std::uint8_t mov[4]; // mov dword ptr [esp+4], imm32: the first argument becomes the object
    std::uint32_t object;
    std::uint8_t jmp; // jmp rel32
    std::int32_t target;
};
#pragma pack(pop)
static_assert(sizeof(thunk_code) == 13, "the classic thunk is 13 bytes");

} // namespace

old_thunk_subclass::old_thunk_subclass(HWND window) : window_(window)
{
    // Read-write, not executable: exactly where the old libraries put their thunks.
    thunk_ = ::VirtualAlloc(nullptr, sizeof(thunk_code), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!thunk_)
        throw_last_error();
    thunk_code code{{0xC7, 0x44, 0x24, 0x04}, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)), 0xE9, 0};
    // A rel32 jump counts from the end of its instruction, which is also the end of the thunk.
    // With the thunk at 0x1000 and through_thunk at 0x5000, target is 0x5000 - 0x100D = 0x3FF3.
    const auto next = reinterpret_cast<std::intptr_t>(thunk_) + static_cast<std::intptr_t>(sizeof(thunk_code));
    code.target = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(&old_thunk_subclass::through_thunk) - next);
    std::memcpy(thunk_, &code, sizeof(code));
    ::FlushInstructionCache(::GetCurrentProcess(), thunk_, sizeof(code));
    original_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(thunk_)));
    ::SendMessageW(window_, WM_NULL, 0, 0);
}

old_thunk_subclass::~old_thunk_subclass()
{
    if (original_ && ::IsWindow(window_))
        ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    ::VirtualFree(thunk_, 0, MEM_RELEASE);
    // Tests read this to know the thunk really ran, not only that nothing crashed.
    const std::wstring note =
        L"stand-in control: " + std::to_wstring(messages_) + L" messages went through a thunk in read-write memory\n";
    ::OutputDebugStringW(note.c_str());
}

LRESULT CALLBACK old_thunk_subclass::through_thunk(HWND self, UINT message, WPARAM w, LPARAM l) noexcept
{
    // The handle argument holds the object's address here, so the real window has to come from
    // window_.
    auto* subclass = reinterpret_cast<old_thunk_subclass*>(self);
    ++subclass->messages_;
    return ::CallWindowProcW(subclass->original_, subclass->window_, message, w, l);
}

#else

old_thunk_subclass::old_thunk_subclass(HWND window) : window_(window)
{
}
old_thunk_subclass::~old_thunk_subclass() = default;
LRESULT CALLBACK old_thunk_subclass::through_thunk(HWND, UINT, WPARAM, LPARAM) noexcept
{
    return 0;
}

#endif

} // namespace orva::stand_in

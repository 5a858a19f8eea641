#pragma once
// Owner types for Win32 handles. Some kinds use NULL as "no handle", others
// INVALID_HANDLE_VALUE (files, Tool Help snapshots); the traits say which.
#include <windows.h>

#include <utility>

namespace orva {

template <typename Traits>
class unique_handle {
public:
    using pointer = typename Traits::pointer;

    unique_handle() noexcept = default;
    explicit unique_handle(pointer h) noexcept : h_(h) {}
    unique_handle(unique_handle&& o) noexcept : h_(o.release()) {}
    unique_handle& operator=(unique_handle&& o) noexcept
    {
        reset(o.release());
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    pointer get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    pointer release() noexcept { return std::exchange(h_, Traits::invalid()); }
    // Keeps the last error: a caller reads it after a failed open that replaces a held handle,
    // or after a scope's owners closed theirs.
    void reset(pointer h = Traits::invalid()) noexcept
    {
        if (h_ != Traits::invalid()) {
            const DWORD last_error = ::GetLastError();
            Traits::close(h_);
            ::SetLastError(last_error);
        }
        h_ = h;
    }
    // For out-parameters: frees what is held and hands out the slot.
    pointer* put() noexcept
    {
        reset();
        return &h_;
    }

private:
    pointer h_ = Traits::invalid();
};

struct null_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::CloseHandle(h); }
};

struct invalid_handle_traits : null_handle_traits {
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
};

struct window_traits {
    using pointer = HWND;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::DestroyWindow(h); }
};

struct module_traits {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::FreeLibrary(h); }
};

struct mapped_view_traits {
    using pointer = void*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer view) noexcept { ::UnmapViewOfFile(view); }
};

using unique_kernel_handle = unique_handle<null_handle_traits>;  // processes, threads, events
using unique_file_handle = unique_handle<invalid_handle_traits>; // files, pipes, snapshots
using unique_window = unique_handle<window_traits>;
using unique_module = unique_handle<module_traits>;
using unique_mapped_view = unique_handle<mapped_view_traits>; // MapViewOfFile

} // namespace orva

#pragma once
// A small owning COM interface pointer.
#include <unknwn.h>

#include <utility>

namespace orva {

template <typename T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    com_ptr(const com_ptr& o) noexcept : p_(o.p_) { add_ref(); }
    com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    com_ptr& operator=(com_ptr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~com_ptr() { reset(); }

    // Takes a new reference on a raw pointer that someone else owns.
    static com_ptr copy_from(T* raw) noexcept
    {
        com_ptr r;
        r.p_ = raw;
        r.add_ref();
        return r;
    }
    // Takes over a reference the caller already holds.
    static com_ptr attach(T* raw) noexcept
    {
        com_ptr r;
        r.p_ = raw;
        return r;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T** put() noexcept
    {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept
    {
        if (auto* p = std::exchange(p_, nullptr))
            p->Release();
    }

    // Asks for another interface; an empty pointer when the object does not have it.
    template <typename U>
    com_ptr<U> query(REFIID iid = __uuidof(U)) const noexcept
    {
        com_ptr<U> r;
        if (p_)
            p_->QueryInterface(iid, r.put_void());
        return r;
    }

private:
    void add_ref() noexcept
    {
        if (p_)
            p_->AddRef();
    }
    T* p_ = nullptr;
};

} // namespace orva

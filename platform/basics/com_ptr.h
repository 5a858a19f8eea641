#pragma once
// A small owning COM interface pointer.
#include "platform/basics/error.h"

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

    // Asks for another interface, into `out`; the code QueryInterface returned when the object
    // does not give it. A success without a pointer counts as E_NOINTERFACE: the object gave no
    // interface (E_POINTER would blame the out-pointer, which we did pass).
    template <typename U>
    HRESULT query_into(com_ptr<U>& out, REFIID iid = __uuidof(U)) const noexcept
    {
        out.reset();
        if (!p_)
            return E_POINTER; // no object to ask
        void* raw = nullptr;
        const HRESULT hr = p_->QueryInterface(iid, &raw);
        if (FAILED(hr))
            return hr; // whatever a failed call left in `raw` holds no reference of ours
        if (!raw)
            return E_NOINTERFACE;
        out = com_ptr<U>::attach(static_cast<U*>(raw));
        return S_OK;
    }
    // For an interface the object may lack: an empty pointer when it does not give it.
    template <typename U>
    com_ptr<U> try_query(REFIID iid = __uuidof(U)) const noexcept
    {
        com_ptr<U> r;
        query_into(r, iid);
        return r;
    }
    // For an interface the object must have: throws with the code QueryInterface returned.
    template <typename U>
    com_ptr<U> query(REFIID iid = __uuidof(U)) const
    {
        com_ptr<U> r;
        throw_if_failed(query_into(r, iid));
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

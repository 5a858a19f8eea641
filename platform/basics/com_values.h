/*
 * Gives OLE automation values a single owner that frees them on destruction. None of the owners
 * can be copied, since two would free the same memory; a BSTR can be moved or released to another
 * owner. The put() methods free the old value before lending the slot to a call that fills it.
 */
#pragma once
// Owners for the OLE automation values that must be freed: BSTR, VARIANT, EXCEPINFO.
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace orva {

class unique_bstr {
public:
    unique_bstr() noexcept = default;
    explicit unique_bstr(std::wstring_view text) : s_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
        // A null result is a failure only for non-empty text; a null BSTR stands for an empty
        // string.
        if (!s_ && !text.empty())
            throw std::bad_alloc();
    }
    unique_bstr(unique_bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    unique_bstr& operator=(unique_bstr&& o) noexcept
    {
        reset(std::exchange(o.s_, nullptr));
        return *this;
    }
    ~unique_bstr() { reset(); }
    static unique_bstr attach(BSTR s) noexcept
    {
        unique_bstr r;
        r.s_ = s;
        return r;
    }

    BSTR get() const noexcept { return s_; }
    BSTR* put() noexcept
    {
        reset();
        return &s_;
    }
    BSTR release() noexcept { return std::exchange(s_, nullptr); }
    void reset(BSTR s = nullptr) noexcept
    {
        ::SysFreeString(s_);
        s_ = s;
    }
    // Uses the stored length, so zeros inside the string survive.
    std::wstring str() const { return s_ ? std::wstring(s_, ::SysStringLen(s_)) : std::wstring(); }

private:
    BSTR s_ = nullptr;
};

class unique_variant : public VARIANT {
public:
    // VariantClear reads the type field, so it must be set before any clearing.
    unique_variant() noexcept { ::VariantInit(this); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { ::VariantClear(this); }
    VARIANT* put() noexcept
    {
        ::VariantClear(this);
        return this;
    }
};

class unique_excepinfo : public EXCEPINFO {
public:
    // Zeroed, so that the destructor frees null strings harmlessly when no call filled them.
    unique_excepinfo() noexcept : EXCEPINFO{} {}
    unique_excepinfo(const unique_excepinfo&) = delete;
    unique_excepinfo& operator=(const unique_excepinfo&) = delete;
    ~unique_excepinfo()
    {
        ::SysFreeString(bstrSource);
        ::SysFreeString(bstrDescription);
        ::SysFreeString(bstrHelpFile);
    }
    // Some servers fill the fields only on request.
    void fill_in() noexcept
    {
        if (pfnDeferredFillIn) {
            // The callback is taken out before it is called, so a second fill_in() does nothing.
            auto fill = std::exchange(pfnDeferredFillIn, nullptr);
            fill(this);
        }
    }
};

} // namespace orva

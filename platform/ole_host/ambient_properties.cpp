/*
 * Turns an ambient DISPID into a VARIANT that describes the container to a hosted control. A
 * switch picks the answer: fixed flags, the user's locale, or a name, colours and font taken from
 * the ambience passed in. Small setters fill in the VARIANT's type and value together. No state is
 * kept between calls.
 */
#include "platform/ole_host/ambient_properties.h"

#include "platform/basics/com_ptr.h"

#include <olectl.h>

namespace orva {
namespace {

void set_bool(VARIANT& v, bool value)
{
    V_VT(&v) = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a plain bool must not be stored here.
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void set_colour(VARIANT& v, OLE_COLOR colour)
{
    V_VT(&v) = VT_I4; // OLE_COLOR travels as a 32-bit integer
    // The cast keeps the bits: a system colour such as 0x80000005 goes out as a negative number.
    V_I4(&v) = static_cast<LONG>(colour);
}

HRESULT set_font(VARIANT& v, const form_ambience& a)
{
    FONTDESC font{};
    font.cbSizeofstruct = sizeof(font);
    font.lpstrName = const_cast<LPOLESTR>(a.font_name.c_str());
    // Points as a currency value (1/10000 units): -11 pixels at 96 per inch is 8.25 points.
    const long height = a.font_height < 0 ? -a.font_height : a.font_height;
    // Multiplying first, in 64 bits, keeps the fraction: 11 * 72 * 10000 / 96 = 82500.
    font.cySize.int64 = static_cast<LONGLONG>(height) * 72 * 10000 / (a.pixels_per_inch > 0 ? a.pixels_per_inch : 96);
    font.sWeight = FW_NORMAL;
    font.sCharset = a.font_charset;
    com_ptr<IDispatch> dispatch;
    const HRESULT hr = ::OleCreateFontIndirect(&font, IID_IFontDisp, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    // The type is set only after success, so a failure leaves the VARIANT empty.
    V_VT(&v) = VT_DISPATCH;
    // The reference passes to the VARIANT; clearing it releases the font.
    V_DISPATCH(&v) = dispatch.detach();
    return S_OK;
}

HRESULT set_text(VARIANT& v, const std::wstring& text)
{
    const BSTR copy = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Empty text still yields a BSTR, so null means that memory ran out.
    if (!copy)
        return E_OUTOFMEMORY;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = copy;
    return S_OK;
}

} // namespace

// VariantInit frees nothing, so `result` must not own a value on entry; afterwards the caller
// clears it.
HRESULT read_ambient_property(DISPID id, const container_ambience& a, VARIANT& result)
{
    ::VariantInit(&result);
    switch (id) {
    case DISPID_AMBIENT_USERMODE: set_bool(result, true); return S_OK; // we never design
    case DISPID_AMBIENT_UIDEAD: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_SHOWHATCHING: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_SHOWGRABHANDLES: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_MESSAGEREFLECT: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_SUPPORTSMNEMONICS: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_AUTOCLIP: set_bool(result, true); return S_OK;
    case DISPID_AMBIENT_DISPLAYASDEFAULT: set_bool(result, false); return S_OK;
    case DISPID_AMBIENT_LOCALEID:
        V_VT(&result) = VT_I4;
        V_I4(&result) = static_cast<LONG>(::GetUserDefaultLCID());
        return S_OK;
    case DISPID_AMBIENT_DISPLAYNAME: return set_text(result, a.display_name);
    case DISPID_AMBIENT_BACKCOLOR: set_colour(result, a.form.back_colour); return S_OK;
    case DISPID_AMBIENT_FORECOLOR: set_colour(result, a.form.fore_colour); return S_OK;
    case DISPID_AMBIENT_FONT: return set_font(result, a.form);
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace orva

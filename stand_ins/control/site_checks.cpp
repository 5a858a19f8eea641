/*
 * Puts a container's site through calls that a hosted control makes and returns the text of the
 * first wrong answer, or nullopt. The first two entry points pass tables of ambient properties to
 * check_rules, which reads each one through the site's IDispatch and compares its type and value.
 * The third is for activation: it checks the container's object list, then the control site's
 * locks, coordinate conversion, keyboard and focus calls. No state is kept between calls.
 */
#include "stand_ins/control/site_checks.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/com_values.h"

#include <olectl.h>

#include <cmath>

namespace orva::stand_in {
namespace {

// One expected answer. The name is used only in the problem text, and expected_bool is read only
// when type is VT_BOOL.
struct ambient_rule {
    DISPID id;
    const wchar_t* name;
    VARTYPE type;      // VT_EMPTY: the property must be unknown to the container
    int expected_bool; // -1: any; 0 or 1 for VT_BOOL
};

// Reads the property by its id with an empty argument list. The HRESULT goes back unjudged,
// because a VT_EMPTY rule in check_rules wants a particular failure.
HRESULT read_ambient(IDispatch& ambient, DISPID id, unique_variant& value)
{
    DISPPARAMS none{};
    return ambient.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.put(), nullptr, nullptr);
}

site_problem check_rules(IOleClientSite& site, std::initializer_list<ambient_rule> rules)
{
    // Ambient properties are served by IDispatch on the site object itself, so a site without it
    // fails before any rule is tried.
    const auto ambient = com_ptr<IOleClientSite>::copy_from(&site).try_query<IDispatch>();
    if (!ambient)
        return L"the site has no IDispatch for ambient properties";
    for (const auto& rule : rules) {
        // A fresh variant for each rule, so that no value is left over from the one before.
        unique_variant value;
        const HRESULT hr = read_ambient(*ambient.get(), rule.id, value);
        // Only DISP_E_MEMBERNOTFOUND passes here; success or a different error is a problem. There
        // is no value to check after that, so the loop moves on.
        if (rule.type == VT_EMPTY) {
            if (hr != DISP_E_MEMBERNOTFOUND)
                return std::wstring(L"the unknown ambient property ") + rule.name + L" was not DISP_E_MEMBERNOTFOUND";
            continue;
        }
        if (FAILED(hr))
            return std::wstring(L"the ambient property ") + rule.name + L" is missing";
        // Colours come as VT_I4 or VT_UI4 depending on the container.
        const bool type_fits = value.vt == rule.type || (rule.type == VT_I4 && value.vt == VT_UI4);
        if (!type_fits)
            return std::wstring(L"the ambient property ") + rule.name + L" has the wrong type";
        // VARIANT_TRUE is -1, not 1, so both sides are reduced to true or false first. With
        // expected_bool 1, a boolVal of -1 passes and 0 is reported.
        if (rule.type == VT_BOOL && rule.expected_bool >= 0 &&
            (value.boolVal != VARIANT_FALSE) != (rule.expected_bool == 1))
            return std::wstring(L"the ambient property ") + rule.name + L" has the wrong value";
        // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both are reported.
        if (rule.type == VT_BSTR && ::SysStringLen(value.bstrVal) == 0)
            return std::wstring(L"the ambient property ") + rule.name + L" is empty";
        // Every VT_DISPATCH rule is taken to be a font: the object must support IFont and give a
        // name that is not empty.
        if (rule.type == VT_DISPATCH) {
            const auto font = com_ptr<IDispatch>::copy_from(value.pdispVal).try_query<IFont>();
            unique_bstr font_name;
            if (!font || FAILED(font->get_Name(font_name.put())) || font_name.str().empty())
                return std::wstring(L"the ambient property ") + rule.name + L" is no font";
        }
    }
    return std::nullopt;
}

// One unit of slack, since a container may round to whole pixels.
bool close_to(float value, float expected)
{
    return std::fabs(value - expected) <= 1.0f;
}

site_problem check_transforms(IOleControlSite& control_site)
{
    // HIMETRIC units are 0.01 mm, so 2540 is one inch and 5080 is two. At 96 pixels an inch the
    // answer is 96 by 192.
    POINTL himetric{2540, 5080};
    POINTF container{};
    if (control_site.TransformCoords(&himetric, &container, XFORMCOORDS_SIZE | XFORMCOORDS_HIMETRICTOCONTAINER) != S_OK)
        return L"TransformCoords from HIMETRIC failed";
    // One inch and two inches, in the container's pixels: whatever its resolution, y is twice x.
    if (container.x < 1 || !close_to(container.y, 2 * container.x))
        return L"TransformCoords from HIMETRIC gave a wrong size";
    // Starts at zero, so a site that returns S_OK without writing the result fails the comparison
    // below.
    POINTL back{};
    if (control_site.TransformCoords(&back, &container, XFORMCOORDS_SIZE | XFORMCOORDS_CONTAINERTOHIMETRIC) != S_OK)
        return L"TransformCoords to HIMETRIC failed";
    // At 96 pixels an inch, one pixel is 2540 / 96, about 26 units, so a limit of 30 tolerates
    // rounding by one pixel.
    if (std::labs(back.x - himetric.x) > 30 || std::labs(back.y - himetric.y) > 30)
        return L"TransformCoords does not go back to where it came from";
    return std::nullopt;
}

// Passes only when the container lists exactly one embedded object and that object is the control.
site_problem check_container(IOleClientSite& site, IUnknown& control)
{
    com_ptr<IOleContainer> container;
    if (FAILED(site.GetContainer(container.put())) || !container)
        return L"GetContainer gave no container";
    com_ptr<IEnumUnknown> objects;
    if (FAILED(container->EnumObjects(OLECONTF_EMBEDDINGS, objects.put())) || !objects)
        return L"the container enumerates nothing";
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    if (objects->Next(1, first.put(), &fetched) != S_OK || fetched != 1)
        return L"the container does not hold its control";
    com_ptr<IUnknown> identity;
    // Two interface pointers to one object may differ, but COM requires a query for IID_IUnknown
    // to give the same pointer each time. Both sides are therefore queried before they are
    // compared.
    first->QueryInterface(IID_IUnknown, identity.put_void());
    com_ptr<IUnknown> own;
    control.QueryInterface(IID_IUnknown, own.put_void());
    if (identity.get() != own.get())
        return L"the container's object is not this control";
    com_ptr<IUnknown> second;
    // S_FALSE is the enumerator's answer when fewer objects remain than were asked for, here none.
    if (objects->Next(1, second.put(), &fetched) != S_FALSE)
        return L"the container holds more than its one control";
    return std::nullopt;
}

} // namespace

site_problem check_site_when_set(IOleClientSite& site)
{
    // The interface is only looked for at this point; its methods are first called in
    // check_site_when_activating.
    if (!com_ptr<IOleClientSite>::copy_from(&site).try_query<IOleControlSite>())
        return std::wstring(L"the site has no IOleControlSite");
    return check_rules(site, {
                                 {DISPID_AMBIENT_USERMODE, L"USERMODE", VT_BOOL, 1},
                                 {DISPID_AMBIENT_UIDEAD, L"UIDEAD", VT_BOOL, 0},
                                 {DISPID_AMBIENT_LOCALEID, L"LOCALEID", VT_I4, -1},
                             });
}

site_problem check_ambience_when_loading(IOleClientSite& site)
{
    // Rules run in table order, so a site with several wrong answers reports the earliest. The
    // last rule asks for an id 100 below DISPID_AMBIENT_APPEARANCE and expects the container not
    // to know it.
    return check_rules(site, {
                                 {DISPID_AMBIENT_DISPLAYNAME, L"DISPLAYNAME", VT_BSTR, -1},
                                 {DISPID_AMBIENT_FONT, L"FONT", VT_DISPATCH, -1},
                                 {DISPID_AMBIENT_BACKCOLOR, L"BACKCOLOR", VT_I4, -1},
                                 {DISPID_AMBIENT_FORECOLOR, L"FORECOLOR", VT_I4, -1},
                                 {DISPID_AMBIENT_SHOWHATCHING, L"SHOWHATCHING", VT_BOOL, 0},
                                 {DISPID_AMBIENT_SHOWGRABHANDLES, L"SHOWGRABHANDLES", VT_BOOL, 0},
                                 {DISPID_AMBIENT_MESSAGEREFLECT, L"MESSAGEREFLECT", VT_BOOL, 0},
                                 {DISPID_AMBIENT_SUPPORTSMNEMONICS, L"SUPPORTSMNEMONICS", VT_BOOL, 0},
                                 {DISPID_AMBIENT_AUTOCLIP, L"AUTOCLIP", VT_BOOL, 1},
                                 {DISPID_AMBIENT_DISPLAYASDEFAULT, L"DISPLAYASDEFAULT", VT_BOOL, 0},
                                 {DISPID_AMBIENT_APPEARANCE - 100, L"an unknown one", VT_EMPTY, -1},
                             });
}

site_problem check_site_when_activating(IOleClientSite& site, IUnknown& control)
{
    if (auto problem = check_container(site, control))
        return problem;
    const auto control_site = com_ptr<IOleClientSite>::copy_from(&site).try_query<IOleControlSite>();
    if (!control_site)
        return std::wstring(L"the site has no IOleControlSite");
    // Each lock is followed by its unlock, so the site's lock count ends where it began. If the
    // lock fails, no unlock is sent.
    if (control_site->LockInPlaceActive(TRUE) != S_OK || control_site->LockInPlaceActive(FALSE) != S_OK)
        return std::wstring(L"LockInPlaceActive failed");
    if (auto problem = check_transforms(*control_site.get()))
        return problem;
    if (control_site->OnControlInfoChanged() != S_OK)
        return std::wstring(L"OnControlInfoChanged failed");
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = VK_TAB;
    // S_OK would mean that the site had used up the Tab key, and the control would then have to
    // ignore it.
    if (control_site->TranslateAccelerator(&key, 0) != S_FALSE)
        return std::wstring(L"TranslateAccelerator did not leave the key to the control (S_FALSE)");
    // Focus is gained and then lost, so the site is left with the control unfocused. Any success
    // code passes, not just S_OK.
    if (FAILED(control_site->OnFocus(TRUE)) || FAILED(control_site->OnFocus(FALSE)))
        return std::wstring(L"OnFocus failed");
    return std::nullopt;
}

} // namespace orva::stand_in

/*
 * Builds a window and its components from a design text, shows it without taking the focus, and
 * takes it all down again. load() parses the design, reads the window's settings, creates the
 * window, then the components through the factories registered by class name, and runs OnCreate
 * last; classes must therefore be registered before it. show() needs the window that load() made.
 * unload() silences the components, destroys them in reverse order and drops the window after
 * them.
 */
#include "platform/window/form.h"

#include "platform/report/error_reporting.h"
#include "platform/window/timer.h"
#include "platform/window/window_class.h"

#include <utility>

namespace orva {
namespace {

constexpr wchar_t window_class[] = L"ORVA.Form";

struct named_colour {
    const wchar_t* name;
    int system_colour;
};
// -1 marks plain black, which is not a system colour. 0 could not serve as the mark, being a valid
// system colour index.
constexpr named_colour colours[] = {
    {L"clBtnFace", COLOR_BTNFACE},
    {L"clWindow", COLOR_WINDOW},
    {L"clWindowText", COLOR_WINDOWTEXT},
    {L"clBlack", -1},
};

int system_colour(property_reader& reader, std::wstring_view property, const std::wstring& name)
{
    for (const auto& c : colours) {
        if (name == c.name)
            return c.system_colour;
    }
    reader.fail(property, L"names an unknown colour " + name);
}

OLE_COLOR ole_colour(int system_colour_index)
{
    return system_colour_index >= 0 ? system_ole_colour(system_colour_index) : RGB(0, 0, 0);
}

struct named_charset {
    const wchar_t* name;
    BYTE charset;
};
constexpr named_charset charsets[] = {
    {L"ANSI_CHARSET", ANSI_CHARSET},
    {L"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {L"SYMBOL_CHARSET", SYMBOL_CHARSET},
    {L"OEM_CHARSET", OEM_CHARSET},
    {L"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
    {L"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {L"GREEK_CHARSET", GREEK_CHARSET},
    {L"TURKISH_CHARSET", TURKISH_CHARSET},
};

BYTE charset(property_reader& reader, std::wstring_view property, const std::wstring& name)
{
    for (const auto& c : charsets) {
        if (name == c.name)
            return c.charset;
    }
    reader.fail(property, L"names an unknown character set " + name);
}

// The form's colours and font, which its hosted controls read as ambient properties.
form_ambience read_ambience(property_reader& reader, int back_colour)
{
    // Its initial values serve as the fallbacks for font name, font height and pixels per inch.
    form_ambience a;
    a.back_colour = ole_colour(back_colour);
    a.fore_colour = ole_colour(system_colour(reader, L"Font.Color", reader.identifier(L"Font.Color", L"clWindowText")));
    a.font_name = reader.text(L"Font.Name", a.font_name);
    a.font_height = reader.integer(L"Font.Height", a.font_height);
    a.font_charset = charset(reader, L"Font.Charset", reader.identifier(L"Font.Charset", L"DEFAULT_CHARSET"));
    a.pixels_per_inch = reader.integer(L"PixelsPerInch", a.pixels_per_inch);
    if (a.pixels_per_inch <= 0)
        reader.fail(L"PixelsPerInch", L"must be positive");
    return a;
}

} // namespace

// What the design says about the window itself, gathered before the window exists, so that a bad
// property fails with nothing to undo.
struct form::window_settings {
    RECT place{};
    std::wstring caption;
    bool alpha_blend = false;
    BYTE alpha = 255;
    int colour = COLOR_BTNFACE;
    form_ambience ambience;
};

form::form(std::wstring class_name) : class_name_(std::move(class_name))
{
    register_class(L"TTimer", &timer::from_design);
}

form::~form()
{
    unload();
}

void form::unload() noexcept
{
    // The destructor unloads too, so a form unloaded earlier comes here again. The flag is set
    // before any work, so a call made from within the teardown also returns at once.
    if (unloaded_)
        return;
    unloaded_ = true;
    // All components are told to stop calling handlers before the first one is destroyed, so no
    // handler is meant to run while some of them are already gone.
    for (const auto& c : components_)
        c->detach_handlers();
    handlers_.clear();
    while (!components_.empty()) {
        // Out of the list before it goes: a control that pumps messages while it closes may
        // reach code that looks the form's components up.
        auto last = std::move(components_.back());
        components_.pop_back();
        last.reset();
    }
    // Only now, because the components were given this window's handle when they were made.
    window_.reset();
}

void form::register_class(std::wstring class_name, component_factory factory)
{
    // Registering a name again replaces its factory, TTimer's included.
    classes_[std::move(class_name)] = std::move(factory);
}

form::window_settings form::read_window_settings(const design_object& root, bound_handler& on_create) const
{
    property_reader reader(root);
    window_settings s;
    const long left = reader.integer(L"Left", 0), top = reader.integer(L"Top", 0);
    // Width and Height become edges: Left = 599 without a Width gives right = 599 + 320 = 919.
    // create_window subtracts them again.
    s.place = {left, top, left + reader.integer(L"Width", 320), top + reader.integer(L"Height", 240)};
    s.caption = reader.text(L"Caption", root.name);
    s.alpha_blend = reader.boolean(L"AlphaBlend", false);
    const long alpha = reader.integer(L"AlphaBlendValue", 255);
    // Checked before the cast to BYTE, which would turn 256 into 0, an invisible window, without a
    // word.
    if (alpha < 0 || alpha > 255)
        reader.fail(L"AlphaBlendValue", L"must be 0 to 255");
    s.alpha = static_cast<BYTE>(alpha);
    s.colour = system_colour(reader, L"Color", reader.identifier(L"Color", L"clBtnFace"));
    s.ambience = read_ambience(reader, s.colour);
    // Known but of no use to a window that shows nothing.
    for (const auto* name : {L"Font.Style", L"TextHeight", L"OldCreateOrder"})
        reader.accept(name);
    on_create = bind_event(reader, root, L"OnCreate", std::initializer_list<VARTYPE>{}, handlers_);
    // Must follow the last read and accept above: a property not asked for by now is rejected as
    // unknown.
    reader.finish();
    return s;
}

void form::create_window(const window_settings& s)
{
    register_window_class(window_class, &form::window_proc, ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)),
                          ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */));
    // A tool window that never takes focus: an invisible focused window would swallow keystrokes.
    DWORD ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    if (s.alpha_blend)
        ex_style |= WS_EX_LAYERED;
    // Created without WS_VISIBLE, so it stays hidden until show(). The form passes itself as the
    // creation parameter, for window_proc to find its owner.
    window_.reset(::CreateWindowExW(ex_style, window_class, s.caption.c_str(), WS_OVERLAPPEDWINDOW, s.place.left,
                                    s.place.top, s.place.right - s.place.left, s.place.bottom - s.place.top, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), this));
    if (!window_)
        throw_last_error();
    // A layered window does not appear until its attributes are set, so this is needed even at the
    // full alpha of 255.
    if (s.alpha_blend && !::SetLayeredWindowAttributes(window_.get(), 0, s.alpha, LWA_ALPHA))
        throw_last_error();
    // System colour brushes are shared and never deleted.
    const HBRUSH brush =
        s.colour >= 0 ? ::GetSysColorBrush(s.colour) : static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::SetClassLongPtrW(window_.get(), GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
}

void form::create_component(const design_object& object)
{
    const auto found = classes_.find(object.class_name);
    if (found == classes_.end())
        throw_design_error(object.line, object.name + L" has the unknown class " + object.class_name);
    // Names must be unique within the form; the comparison is case-sensitive.
    for (const auto& c : components_) {
        if (c->name() == object.name)
            throw_design_error(object.line, L"a second component named " + object.name);
    }
    // The context itself is temporary, but its references lead to the form's own handlers and
    // ambience, which are still there when unload() destroys the components.
    components_.push_back(found->second(object, component_context{window_.get(), handlers_, ambience_}));
}

void form::load(std::wstring_view design_text)
{
    // The tree lives only as long as this call: a component must copy what it wants to keep from
    // its design object.
    const auto root = parse_design(design_text);
    if (root.class_name != class_name_)
        throw_design_error(root.line, L"the design is for " + root.class_name + L", not " + class_name_);
    bound_handler on_create;
    const auto settings = read_window_settings(root, on_create);
    // Stored before any component is made, since each factory gets a reference to it.
    ambience_ = settings.ambience;
    create_window(settings);
    // Only the root's direct children become components here; objects nested deeper reach a
    // factory inside their parent's design object.
    for (const auto& child : root.children)
        create_component(child);
    components_loaded();
    if (on_create) {
        // An error in OnCreate is reported and the loaded form stays. Errors in the design or in a
        // factory leave load() instead.
        try {
            on_create({});
        } catch (...) {
            report_error(std::current_exception());
        }
    }
}

void form::show()
{
    ::ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    // After ShowWindow, because hosted controls finish their set-up on a window that is already
    // shown.
    for (const auto& c : components_)
        c->form_shown();
}

LRESULT CALLBACK form::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept
{
    auto* self = window_owner<form>(window, message, l);
    switch (message) {
    // The click does not activate the window, but the mouse message itself is still delivered.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_CLOSE:
        // Closing the main form ends the program, as any end request does.
        if (self && self->close_request_)
            self->close_request_();
        else
            ::PostQuitMessage(0);
        // Not passed on to DefWindowProcW, which would destroy the window at once; it stays until
        // unload() releases it after the components.
        return 0;
    default: return ::DefWindowProcW(window, message, w, l);
    }
}

} // namespace orva

#pragma once
// The connection control's binary contract: identifiers, DispIDs, event table, persisted state.
// Whatever stands in for the control must match these bit for bit.
#include "platform/basics/connection_class.h"
#include "platform/ole_host/control_description.h"

#include <array>
#include <cstdint>

namespace orva::sim_connect {

inline constexpr CLSID class_id = connection_control_class_id;
inline constexpr IID dispatch_iid = {0x865406C1, 0xD3A6, 0x4BEB, {0x80, 0xCE, 0x30, 0xFD, 0x01, 0x90, 0xB8, 0xE7}};
inline constexpr IID event_iid = {0x395C8FF0, 0x2AF5, 0x423E, {0x93, 0x58, 0x38, 0xC1, 0xD1, 0xBF, 0xE4, 0x99}};

// Methods of the default dispatch interface.
inline constexpr DISPID dispid_open = 6;                    // Open(BSTR name, long index) -> VARIANT_BOOL
inline constexpr DISPID dispid_subscribe_system_event = 14; // (long client_event_id, BSTR name) -> VARIANT_BOOL

// Properties: declared by the control, never set or read by the launcher.
inline constexpr DISPID dispid_sim_connect_found = 1; // VARIANT_BOOL
inline constexpr DISPID dispid_data_array_count = 2;  // long
inline constexpr DISPID dispid_data_value_count = 3;  // long

// Events, in slot order; slot i has DispID i + 1.
inline constexpr DISPID event_opened = 1;
inline constexpr DISPID event_event = 4;

inline const control_event events[] = {
    {1, L"OnOpened", {VT_BSTR, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4}},
    {2, L"OnFrame", {VT_R4, VT_R4}},
    {3, L"OnQuit", {}},
    {4, L"OnEvent", {VT_I4, VT_I4, VT_I4}},
    {5, L"OnEventFilename", {VT_I4, VT_I4, VT_I4, VT_BSTR, VT_I4}},
    {6, L"OnEventObjectAddRemove", {VT_I4, VT_I4, VT_I4, VT_I4}},
    {7, L"OnException", {VT_I4, VT_I4, VT_I4}},
    {8, L"OnAssignedObjectId", {VT_I4, VT_I4}},
    {9, L"OnReservedKey", {VT_BSTR, VT_BSTR}},
    {10, L"OnEventCustomAction", {VT_I4, VT_I4, VT_I4, VT_BSTR, VT_I4, VT_BSTR}},
    {11, L"OnSystemState", {VT_I4, VT_I4, VT_R4, VT_BSTR}},
    {12, L"OnSimObjectData", {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4}},
    {13, L"OnWeatherObservation", {VT_I4, VT_BSTR}},
};

inline const control_description description = {class_id, dispatch_iid, event_iid, events, std::size(events)};

// The state the form's design hands to the control unchanged: words 0, 2646, 1323, 0.
inline constexpr std::array<std::uint8_t, 16> persisted_state = {0x00, 0x00, 0x00, 0x00, 0x56, 0x0A, 0x00, 0x00,
                                                                 0x2B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

} // namespace orva::sim_connect

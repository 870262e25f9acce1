// Resource data the frame is built from: the menu and the accelerator table.
#pragma once

#include <cstdint>
#include <vector>

namespace mavelo::platform {

// One popup item: a command with its label and right-aligned shortcut text, or a separator
// (id 0). keys, when given, is a further key in Qt's form ("Ctrl+O") that runs the command
// and is shown as the shortcut text when the item has none of its own.
struct TMenuItemRes {
    int id;
    const char* label;
    const char* shortcut;
    const char* keys = nullptr;
};

// One entry of the menu bar: a popup with items, or (without items) a command of its own.
struct TMenuBarRes {
    const char* title;
    std::vector<TMenuItemRes> items;
    int command = 0;     // for a command on the bar itself
    bool right = false;  // placed at the right end of the bar
};

struct TMenuRes {
    std::vector<TMenuBarRes> bar;
};

// Accelerator flag bits.
constexpr std::uint8_t FVIRTKEY = 0x01;
constexpr std::uint8_t FSHIFT = 0x04;
constexpr std::uint8_t FCONTROL = 0x08;
constexpr std::uint8_t FALT = 0x10;

// Virtual-key codes the program's accelerators use.
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_F3 = 0x72;

// One accelerator: a virtual key (FVIRTKEY) with modifiers, or a character (with FALT or not).
struct TAccelRes {
    std::uint8_t flags;
    std::uint16_t key;
    int command;
};

struct TAccelTableRes {
    std::vector<TAccelRes> entries;
};

}  // namespace mavelo::platform

#pragma once

#include <span>

// Menus and toolbars as tables of command ids; the texts of a command's status
// line and tooltip are in the string table under the same id.

struct MenuItemRes
{
    int nId;             // 0: a separator
    const char *pszText; // UTF-8, '&' marks the shortcut letter
    int nSubMenu = 0;    // the id of a pop-up menu shown under this item
};

struct MenuRes
{
    int nId;
    const char *pszTitle;
    std::span<const MenuItemRes> items;
};

struct ToolbarRes
{
    int nId;
    std::span<const int> buttons; // 0: a separator
    int nImages;                  // the image strip, one image per button in bar order
};

// A menu bar: its pop-up menus from left to right.
struct MenuBarRes
{
    int nId;
    std::span<const int> popups;
};

// Null for an id that no table holds.
const MenuRes *FindMenuRes(int nId);
const MenuBarRes *FindMenuBarRes(int nId);
const ToolbarRes *FindToolbarRes(int nId);

/*
 * Holds the menus, menu bars and toolbars as constant tables and finds an entry by its id. The
 * tables refer to menus by id, not by address: a bar lists menu ids, and a row that opens a
 * submenu carries that menu's id, so the tree is walked with one FindMenuRes call per menu. A 0
 * without text parts two groups.
 */
#include "resources/CommandTables.h"

#include "resources/Resource.h"

namespace {

constexpr MenuItemRes kExplorerMenu[] = {
    {ID_ADD_SERVER, "Add SSH Server"},
    {ID_ADD_TUNNEL, "Add SSH Tunnel"},
    {0, nullptr},
    {ID_DELETE_ITEM, "Delete"},
    {0, nullptr},
    {ID_EDIT_ITEM, "Edit"},
    {ID_MOVE_UP, "Move Up"},
    {ID_MOVE_DOWN, "Move Down"},
    {0, nullptr},
    {ID_CONNECT, "Connect"},
    {ID_DISCONNECT, "Disconnect"},
};

constexpr MenuItemRes kFileMenu[] = {
    {ID_FILE_OPEN, "&Open"},
    {ID_FILE_SAVE, "&Save"},
    {ID_FILE_SAVE_AS, "Save As"},
    {0, nullptr},
    {ID_FILE_IMPORT_SSH_CONFIG, "&Import SSH Config..."},
    {ID_FILE_EXPORT_SSH_CONFIG, "E&xport SSH Config..."},
    {0, nullptr},
    {ID_FILE_MRU_FILE1, "File recenti"},
    {0, nullptr},
    {ID_APP_EXIT, "E&xit"},
};

constexpr MenuItemRes kEditMenu[] = {
    {ID_EDIT_CLEAR, "Clear"},
    {ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
};

// The third value names a submenu in kMenus. IDR_POPUP_LOOK leads to kLookMenu, whose last row
// leads by IDR_POPUP_OFFICE2007 to kOffice2007Menu.
constexpr MenuItemRes kViewMenu[] = {
    {ID_MAIN_TOOLBAR, "&Toolbars and Docking Windows", IDR_POPUP_TOOLBARS},
    {ID_VIEW_STATUS_BAR, "&Status Bar"},
    {ID_VIEW_RECONNECT, "&Reconnect Dropped Servers"},
    {ID_VIEW_START_AT_LOGIN, "Start at &Login"},
    {ID_VIEW_NOTIFICATIONS, "&Notifications"},
    {0, "&Application Look", IDR_POPUP_LOOK},
};

constexpr MenuItemRes kToolbarsMenu[] = {
    {ID_MAIN_TOOLBAR, "<placeholder>"},
};

constexpr MenuItemRes kLookMenu[] = {
    {ID_VIEW_APPLOOK_WIN_2000, "Windows &2000"},
    {ID_VIEW_APPLOOK_OFF_XP, "Office &XP"},
    {ID_VIEW_APPLOOK_WIN_XP, "&Windows XP"},
    {ID_VIEW_APPLOOK_OFF_2003, "Office 200&3"},
    {ID_VIEW_APPLOOK_VS_2005, "Visual Studio.NET 200&5"},
    {0, "Office 200&7", IDR_POPUP_OFFICE2007},
};

constexpr MenuItemRes kOffice2007Menu[] = {
    {ID_VIEW_APPLOOK_OFF_2007_BLUE, "&Blue Style"},
    {ID_VIEW_APPLOOK_OFF_2007_BLACK, "B&lack Style"},
    {ID_VIEW_APPLOOK_OFF_2007_SILVER, "&Silver Style"},
    {ID_VIEW_APPLOOK_OFF_2007_AQUA, "&Aqua Style"},
};

constexpr MenuItemRes kHelpMenu[] = {
    {ID_APP_ABOUT, "&About Velmora..."},
    {ID_WEB_UPDATE, "Web Update"},
};

// An id that a bar or a submenu row names needs an entry here, or FindMenuRes gives nullptr for
// it. A submenu's title stands both here and in the row that opens it, so a rename has to touch
// both.
constexpr MenuRes kMenus[] = {
    {IDR_POPUP_EXPLORER, "Explorer", kExplorerMenu},
    {IDR_POPUP_FILE, "&File", kFileMenu},
    {IDR_POPUP_EDIT, "&Edit", kEditMenu},
    {IDR_POPUP_VIEW, "&View", kViewMenu},
    {IDR_POPUP_TOOLBARS, "&Toolbars and Docking Windows", kToolbarsMenu},
    {IDR_POPUP_LOOK, "&Application Look", kLookMenu},
    {IDR_POPUP_OFFICE2007, "Office 200&7", kOffice2007Menu},
    {IDR_POPUP_HELP, "&Help", kHelpMenu},
};

constexpr int kMainFramePopups[] = {IDR_POPUP_FILE, IDR_POPUP_VIEW, IDR_POPUP_HELP};
constexpr int kSessionPopups[] = {IDR_POPUP_FILE, IDR_POPUP_EDIT, IDR_POPUP_VIEW, IDR_POPUP_HELP};

constexpr MenuBarRes kMenuBars[] = {
    {IDR_MAINFRAME, kMainFramePopups},
    {IDR_VELMORATYPE, kSessionPopups},
};

constexpr int kMainFrameButtons[] = {
    ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CLEAR, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_APP_ABOUT,
};

// The same commands and gaps as kExplorerMenu, in the same order; a change to one does not reach
// the other.
constexpr int kExplorerButtons[] = {
    ID_ADD_SERVER, ID_ADD_TUNNEL, 0, ID_DELETE_ITEM, 0, ID_EDIT_ITEM, ID_MOVE_UP, ID_MOVE_DOWN, 0,
    ID_CONNECT,    ID_DISCONNECT,
};

// IDR_MAINFRAME is also the id of a menu bar; separate tables and find functions keep the two
// apart.
constexpr ToolbarRes kToolbars[] = {
    {IDR_EXPLORER, kExplorerButtons, IDR_EXPLORER},
    {IDR_MAINFRAME, kMainFrameButtons, IDR_MAINFRAME},
};

} // namespace

// Searches in table order, and the first match wins. The result points into a constant table that
// lives as long as the program, so the caller must not free it; an unknown id gives nullptr.
const MenuRes *FindMenuRes(int nId)
{
    for (const MenuRes &menu : kMenus) {
        if (menu.nId == nId)
            return &menu;
    }
    return nullptr;
}

const ToolbarRes *FindToolbarRes(int nId)
{
    for (const ToolbarRes &bar : kToolbars) {
        if (bar.nId == nId)
            return &bar;
    }
    return nullptr;
}

const MenuBarRes *FindMenuBarRes(int nId)
{
    for (const MenuBarRes &bar : kMenuBars) {
        if (bar.nId == nId)
            return &bar;
    }
    return nullptr;
}

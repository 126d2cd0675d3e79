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

constexpr MenuRes kMenus[] = {
    {IDR_POPUP_EXPLORER, "Explorer", kExplorerMenu},
};

constexpr int kExplorerButtons[] = {
    ID_ADD_SERVER, ID_ADD_TUNNEL, 0, ID_DELETE_ITEM, 0, ID_EDIT_ITEM, ID_MOVE_UP, ID_MOVE_DOWN, 0,
    ID_CONNECT,    ID_DISCONNECT,
};

constexpr ToolbarRes kToolbars[] = {
    {IDR_EXPLORER, kExplorerButtons, IDR_EXPLORER},
};

} // namespace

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

#pragma once

// Resource ids of Velmora: strings, menus, toolbars, image strips, dialogs and
// their controls. A command id is shared by its menu item, its toolbar button and
// its string (status text, a line break, then the tooltip).
enum : int
{
    // Strings.
    IDS_TUNNELS_VIEW = 155,

    // Toolbars, menus and image strips.
    IDR_EXPLORER = 169,       // the Explorer pane's toolbar
    IDR_POPUP_EXPLORER = 174, // the Explorer pane's context menu
    IDB_TUNNEL_IMAGES = 311,  // the tree's images by entry kind
    IDB_STATE_IMAGES = 312,   // the tree's images by connection state

    // Dialogs, and the ids of their OK and Cancel buttons.
    IDD_TUNITEM = 312,
    IDOK = 1,
    IDCANCEL = 2,

    // Commands of the Explorer pane.
    ID_ADD_SERVER = 500,
    ID_ADD_TUNNEL = 501,
    ID_DELETE_ITEM = 502,
    ID_EDIT_ITEM = 503,
    ID_MOVE_UP = 504,
    ID_MOVE_DOWN = 505,
    ID_CONNECT = 506,
    ID_DISCONNECT = 507,

    // Controls of the entry dialog.
    IDC_HOST = 1000,
    IDC_PORT = 1001,
    IDC_USER = 1002,
    IDC_TUNNEL_TYPE = 1003,
    IDC_TUNNEL_PORT = 1004,
    IDC_HOST_LABEL = 1005,
    IDC_USER_LABEL = 1006,
    IDC_TUNNEL_TYPE_LABEL = 1007,
    IDC_TUNNEL_PORT_LABEL = 1008,
    IDC_PORT_LABEL = 1013,
    IDC_LOCALHOST_ONLY = 1015,

    // Message texts.
    IDS_SAVE_FILE_ERROR = 40001,
    IDS_LOAD_FILE_ERROR = 40002,
    IDS_UNSAFE_HOST = 40003,
    IDS_UNSAFE_USER = 40004,
    // The data exchange's own prompts.
    IDS_PARSE_UINT = 61700,
    IDS_PARSE_INT_RANGE = 61701,
};

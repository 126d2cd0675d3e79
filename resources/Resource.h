#pragma once

// Resource ids of Velmora: strings, menus, toolbars, image strips, dialogs and
// their controls. A command id is shared by its menu item, its toolbar button and
// its string (status text, a line break, then the tooltip).
enum : int
{
    // Strings.
    IDS_TUNNELS_VIEW = 155,
    IDS_TOOLBAR_STANDARD = 124,
    IDS_TOOLBAR_CUSTOMIZE = 125,
    IDS_WINDOWS_MANAGER = 132,
    IDS_SAVE_CHANGES = 40010,
    IDS_DISCONNECT_ALL = 40011,
    IDS_SSH_NOT_FOUND = 40012,
    IDS_MURMEL_NOT_FOUND = 40013,
    IDS_TUN_FILTER = 40014,
    IDS_ABOUT_CREDITS = 40015,

    // The main window's menus, their pop-ups and its toolbar.
    IDR_MAINFRAME = 128,   // menu bar without a session window, and the standard toolbar
    IDR_VELMORATYPE = 130, // menu bar while a session window is active
    IDR_POPUP_FILE = 1281,
    IDR_POPUP_VIEW = 1282,
    IDR_POPUP_HELP = 1283,
    IDR_POPUP_LOOK = 1284,
    IDR_POPUP_OFFICE2007 = 1285,
    IDR_POPUP_EDIT = 1301,
    IDR_POPUP_TOOLBARS = 1286,

    // Main window commands.
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_CUSTOMIZE = 126,
    ID_WINDOW_MANAGER = 131,
    ID_WEB_UPDATE = 32772,
    ID_VIEW_RECONNECT = 32773,
    ID_VIEW_START_AT_LOGIN = 32774,
    ID_VIEW_NOTIFICATIONS = 32775,
    ID_FILE_IMPORT_SSH_CONFIG = 32776,
    ID_FILE_EXPORT_SSH_CONFIG = 32777,
    ID_VIEW_APPLOOK_WIN_2000 = 210,
    ID_VIEW_APPLOOK_OFF_XP = 211,
    ID_VIEW_APPLOOK_WIN_XP = 212,
    ID_VIEW_APPLOOK_OFF_2003 = 213,
    ID_VIEW_APPLOOK_VS_2005 = 214,
    ID_VIEW_APPLOOK_OFF_2007_BLUE = 215,
    ID_VIEW_APPLOOK_OFF_2007_BLACK = 216,
    ID_VIEW_APPLOOK_OFF_2007_SILVER = 217,
    ID_VIEW_APPLOOK_OFF_2007_AQUA = 218,
    ID_MAIN_TOOLBAR = 59392,
    ID_PANE_EXPLORER = 133,

    // Commands of the console and the session window, also on the main window's
    // menu and toolbar.
    ID_EDIT_CLEAR = 101,
    ID_FILE_CLOSE = 57602,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,

    // The about box.
    IDD_ABOUTBOX = 100,
    IDC_VERSION = 1009,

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
    IDS_EMPTY_HOST = 40005,
    IDS_EMPTY_USER = 40006,
    // The data exchange's own prompts.
    IDS_PARSE_UINT = 61700,
    IDS_PARSE_INT_RANGE = 61701,
};

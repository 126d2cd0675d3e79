/*
 * Holds the program's texts in a constant table and looks them up by id. Load finds the whole
 * text, and the other two functions cut a command's text at its first line break, the part before
 * it for the status line and the rest for the tooltip. Nothing here changes at run time, so calls
 * need no set-up or order.
 */
#include "resources/StringTable.h"

#include "resources/Resource.h"

namespace {

struct Entry
{
    int nId;
    const char *pszText; // UTF-8
};

// The order of entries is free, but an id must stand here once, since the search stops at the
// first match. A line break splits the text of a command; in a message such as IDS_SSH_NOT_FOUND
// it is part of the wording, so that text has to be read with Load. The ";;" separates the filters
// of a Qt file dialog, and %1 and %2 are places for the caller to fill in.
constexpr Entry kStrings[] = {
    {IDS_TUNNELS_VIEW, "Tunnels View"},
    {IDS_TOOLBAR_STANDARD, "Standard"},
    {IDS_TOOLBAR_CUSTOMIZE, "Customize..."},
    {IDS_WINDOWS_MANAGER, "&Windows..."},
    {IDS_SAVE_CHANGES, "Save Changes ?"},
    {IDS_DISCONNECT_ALL, "Please Disconnet all SSH Server"},
    {IDS_SSH_NOT_FOUND, "Application velmora-ssh not found\nPlease find application folder"},
    {IDS_MURMEL_NOT_FOUND, "Application murmel not found\nPlease find application folder"},
    {IDS_TUN_FILTER, "Tunnels File (*.tun);;All File (*)"},
    {IDS_ABOUT_CREDITS, "Built with Qt and OpenSSH"},
    {ID_FILE_OPEN, "Open Tunnels List\nOpen"},
    {ID_FILE_SAVE, "Save Tunnels List\nSave"},
    {ID_FILE_SAVE_AS, "Save Tunnels List with a new name\nSave As"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
    {ID_WEB_UPDATE, "Look for a newer version on the web\nWeb Update"},
    {ID_VIEW_RECONNECT,
     "Connect a server again by itself when its connection drops\nReconnect Dropped Servers"},
    {ID_VIEW_START_AT_LOGIN,
     "Start Velmora minimized at login and connect the servers of this file\nStart at Login"},
    {ID_FILE_IMPORT_SSH_CONFIG,
     "Add the hosts of an OpenSSH configuration file as servers\nImport SSH Config"},
    {ID_FILE_EXPORT_SSH_CONFIG,
     "Write an OpenSSH configuration that makes the same tunnels\nExport SSH Config"},
    {ID_VIEW_NOTIFICATIONS,
     "Tell on the desktop when a server drops, comes back or waits for a password\nNotifications"},
    {ID_EDIT_CLEAR, "Erase the console\nClear"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_ADD_SERVER, "Add SSH Server\nAdd Sever"},
    {ID_ADD_TUNNEL, "Add SSH Tunnel\nAdd Tunnel"},
    {ID_DELETE_ITEM, "Delete Selected Item\nDelete"},
    {ID_EDIT_ITEM, "Edit Selected Item\nEdit"},
    {ID_MOVE_UP, "Move Up Selected Item\nMoveUp"},
    {ID_MOVE_DOWN, "Move Down Selected Item\nMoveDown"},
    {ID_CONNECT, "Activate Selected Item\nConnect"},
    {ID_DISCONNECT, "Close Selected Item\nDisconnect"},
    {IDS_SAVE_FILE_ERROR, "Save File Error"},
    {IDS_LOAD_FILE_ERROR, "Load File Error"},
    {IDS_UNSAFE_HOST, "The host name cannot contain blanks, control characters, '#', '\"', "
                      "\"'\", '\\', '$', '%' or '@', nor start with '-' or '=': the ssh client "
                      "could not be given it safely."},
    {IDS_UNSAFE_USER, "The user name cannot contain blanks, control characters, '#', '\"', "
                      "\"'\", '\\', '$' or '%', nor start with '-' or '=': the ssh client could "
                      "not be given it safely."},
    {IDS_EMPTY_HOST, "Enter the host name."},
    {IDS_EMPTY_USER, "Enter the user name."},
    {IDS_PARSE_UINT, "Enter a positive integer."},
    {IDS_PARSE_INT_RANGE, "Enter an integer between %1 and %2."},
};

} // namespace

namespace StringTable {

// Walks the table from the start and converts the match from UTF-8. Marks such as '&' and %1 come
// back as they are written.
QString Load(int nId)
{
    for (const Entry &entry : kStrings) {
        if (entry.nId == nId)
            return QString::fromUtf8(entry.pszText);
    }
    // An id without an entry, such as ID_FILE_CLOSE, ends here, and its status text and tooltip
    // are then empty too.
    return {};
}

QString StatusText(int nCommandId)
{
    // Section 0 ends before the first line break: ID_EDIT_CLEAR gives "Erase the console". A text
    // without a break is returned whole.
    return Load(nCommandId).section(u'\n', 0, 0);
}

QString ToolTipText(int nCommandId)
{
    // For ID_EDIT_CLEAR the part from section 1 on is "Clear"; further line breaks would stay in
    // the tooltip.
    const QString strText = Load(nCommandId);
    // A string without a line break is its own tooltip.
    return strText.contains(u'\n') ? strText.section(u'\n', 1) : strText;
}

} // namespace StringTable

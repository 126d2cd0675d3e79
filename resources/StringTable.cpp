#include "resources/StringTable.h"

#include "resources/Resource.h"

namespace {

struct Entry
{
    int nId;
    const char *pszText; // UTF-8
};

constexpr Entry kStrings[] = {
    {IDS_TUNNELS_VIEW, "Tunnels View"},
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
    {IDS_UNSAFE_HOST, "The host name cannot contain blanks, control characters, '#', '\"' or "
                      "'%', nor start with '-': the ssh client could not be given it safely."},
    {IDS_UNSAFE_USER, "The user name cannot contain blanks, control characters, '#', '\"' or "
                      "'%', nor start with '-': the ssh client could not be given it safely."},
    {IDS_PARSE_UINT, "Enter a positive integer."},
    {IDS_PARSE_INT_RANGE, "Enter an integer between %1 and %2."},
};

} // namespace

namespace StringTable {

QString Load(int nId)
{
    for (const Entry &entry : kStrings) {
        if (entry.nId == nId)
            return QString::fromUtf8(entry.pszText);
    }
    return {};
}

QString StatusText(int nCommandId)
{
    return Load(nCommandId).section(u'\n', 0, 0);
}

QString ToolTipText(int nCommandId)
{
    const QString strText = Load(nCommandId);
    // A string without a line break is its own tooltip.
    return strText.contains(u'\n') ? strText.section(u'\n', 1) : strText;
}

} // namespace StringTable

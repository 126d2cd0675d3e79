#pragma once

// Command ids of the console and the session window, shared with the main window's
// menu and toolbar.
enum : int
{
    ID_EDIT_CLEAR = 101,
    ID_FILE_CLOSE = 57602,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
};

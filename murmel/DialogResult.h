#pragma once

// Results of a modal prompt dialog.
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
};

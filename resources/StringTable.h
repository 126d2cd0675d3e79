#pragma once

#include <QString>

// Velmora's string table: one text per id.
namespace StringTable {

// The text of the id; empty for an id the table does not hold.
QString Load(int nId);

// A command's string holds its status text, a line break and its tooltip.
QString StatusText(int nCommandId);
QString ToolTipText(int nCommandId);

} // namespace StringTable

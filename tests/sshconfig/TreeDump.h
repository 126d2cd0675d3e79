#pragma once

#include <string>

class CTunModel;

// The tree from "Internet" down as text: one line per entry, its display text
// indented by two blanks per level, so that a whole tree compares at once.
std::string TreeDump(const CTunModel &model);

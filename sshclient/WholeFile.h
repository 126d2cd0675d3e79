#pragma once

#include <string>

// The whole content of the file at strPath, as bytes. False when it cannot be
// opened or read to its end.
bool ReadWholeFile(const std::string &strPath, std::string &text);

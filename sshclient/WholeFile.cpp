/*
 * Copies a file's bytes through a string stream, so an empty file gives an empty text and true.
 */
#include "sshclient/WholeFile.h"

#include <fstream>
#include <sstream>

bool ReadWholeFile(const std::string &strPath, std::string &text)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream stream;
    stream << file.rdbuf();
    text = stream.str();
    return !file.bad();
}

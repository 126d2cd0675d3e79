#pragma once

#include <stdexcept>
#include <string>

// Raised for an argument that the callee cannot work with at all: a pattern that
// cannot be compiled into anything meaningful, or a search with no pattern. The
// message is for developers; users never see it.
class CInvalidArgException : public std::invalid_argument
{
public:
    explicit CInvalidArgException(const std::string &strWhat) : std::invalid_argument(strWhat) {}
};

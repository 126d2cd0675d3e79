#pragma once

#include <cstdint>

template <typename TChar>
class CExpList;

// One item of a compiled element. In a literal or a class it is a character code
// (always the unsigned value of the character, so 8-bit text above 127 compares as
// 128..255). In a group it is one alternative; the alternative belongs to the
// CExpList that holds the group, never to the item or to the element.
template <typename TChar>
union _OBJDATA {
    uint32_t ch;
    CExpList<TChar> *pList;
};

#pragma once

// IP address families as bit flags, so that a set of them (the families a port
// was found free in, or must be listened on in) fits in one unsigned.
enum : unsigned
{
    kFamilyV4 = 1,
    kFamilyV6 = 2,
};

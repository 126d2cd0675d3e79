#pragma once

// What looking for the store key in one place found.
enum class KeyLookup
{
    Found,       // the key was read
    Absent,      // the place answered and holds no key
    Unavailable, // the place cannot be used (no Secret Service, a broken key file)
};

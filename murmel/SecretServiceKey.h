#pragma once

#include "murmel/KeyPlace.h"

class CSecret;

// The store key as an item of the user's Secret Service (through libsecret),
// base64 text under the attributes application="Murmel", kind="store-key".
class CSecretServiceKey
{
public:
    // A session bus is known (its address is set, or the usual socket exists).
    // Without one nothing is asked, so that no bus gets started on the side.
    static bool BusKnown();

    KeyLookup Load(CSecret &key) const;
    bool Store(const CSecret &key) const;
};

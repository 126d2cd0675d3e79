#pragma once

#include "murmel/Secret.h"

#include <vector>

// The user's store keys, in place of the account that DPAPI protects for.
// Entries are opened with any key the user has (one in the Secret Service, one
// in the key file, when earlier runs had only one of them at hand); new entries
// are protected with the first of them. A key is created only when something
// is saved and the user has none yet.
class CKeyRing
{
public:
    // The keys the current user already has; asks the Secret Service (when a
    // session bus is known) and reads the key file. Creates nothing.
    static CKeyRing LoadForCurrentUser();

    // A ring of exactly one key that is never stored anywhere.
    static CKeyRing WithKey(CSecret key);

    const std::vector<CSecret> &Keys() const { return m_aKeys; }

    // The key for new entries: the first key held, else a new one kept in the
    // Secret Service when it answers, else in a new key file. Null when no key
    // can be had or kept.
    const CSecret *SavingKey();

private:
    std::vector<CSecret> m_aKeys;
    bool m_bFromUser = false;        // created by LoadForCurrentUser
    bool m_bServiceAnswered = false; // the Secret Service answered the lookup
};

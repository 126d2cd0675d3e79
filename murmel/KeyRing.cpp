/*
 * Gathers the user's store keys and supplies the one that protects new entries. LoadForCurrentUser
 * notes whether the Secret Service answered, and SavingKey later relies on that note to choose
 * where a new key is kept.
 */
#include "murmel/KeyRing.h"

#include "murmel/KeyFile.h"
#include "murmel/SecretServiceKey.h"

#include <sodium.h>

CKeyRing CKeyRing::LoadForCurrentUser()
{
    CKeyRing ring;
    ring.m_bFromUser = true;
    CSecret key;
    const KeyLookup service = CSecretServiceKey().Load(key);
    ring.m_bServiceAnswered = service != KeyLookup::Unavailable;
    if (service == KeyLookup::Found)
        ring.m_aKeys.push_back(std::move(key));
    // The file's key is skipped when it equals the service's, so the ring holds no duplicate. key
    // may have been moved from above, but it is compared only after Load has filled it again.
    if (CKeyFile().Load(key) == KeyLookup::Found &&
        !(ring.m_aKeys.size() == 1 && key == ring.m_aKeys[0]))
        ring.m_aKeys.push_back(std::move(key));
    return ring;
}

CKeyRing CKeyRing::WithKey(CSecret key)
{
    CKeyRing ring;
    ring.m_aKeys.push_back(std::move(key));
    return ring;
}

const CSecret *CKeyRing::SavingKey()
{
    // The pointer leads into m_aKeys, so it is valid only as long as the ring and that vector stay
    // unchanged.
    if (!m_aKeys.empty())
        return &m_aKeys.front();
    if (!m_bFromUser)
        return nullptr;

    if (m_bServiceAnswered) {
        CSecret fresh(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
        randombytes_buf(fresh.Bytes(), fresh.Size());
        // Use the key as the keyring gives it back, so that an item the keyring
        // did not keep is never used to protect anything.
        CSecret stored;
        if (CSecretServiceKey().Store(fresh) &&
            CSecretServiceKey().Load(stored) == KeyLookup::Found) {
            m_aKeys.push_back(std::move(stored));
            return &m_aKeys.front();
        }
    }
    // Also reached when the service answered but did not store the key or give it back.
    CSecret created;
    if (!CKeyFile().Create(created))
        return nullptr;
    m_aKeys.push_back(std::move(created));
    return &m_aKeys.front();
}

/*
 * Keeps the store key in the desktop's Secret Service as base64 text, and reads it back. Load and
 * Store both check BusKnown first and use the same schema and attribute pairs, which is how one
 * finds what the other saved. Built without libsecret, Load reports Unavailable and Store returns
 * false.
 */
#include "murmel/SecretServiceKey.h"

#include "murmel/Secret.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifdef MURMEL_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include <cstring>

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

#ifdef MURMEL_HAVE_LIBSECRET
const SecretSchema *Schema()
{
    // With SECRET_SCHEMA_NONE the schema name takes part in the lookup, so changing it would hide
    // items already stored.
    static const SecretSchema schema = {"org.karvo.Murmel.StoreKey",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}
#endif

} // namespace

bool CSecretServiceKey::BusKnown()
{
    // The address variable is enough by itself; the socket named bus under XDG_RUNTIME_DIR is
    // looked for only when it is unset or empty.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

KeyLookup CSecretServiceKey::Load([[maybe_unused]] CSecret &key) const
{
#ifdef MURMEL_HAVE_LIBSECRET
    if (!BusKnown())
        return KeyLookup::Unavailable;
    GError *error = nullptr;
    gchar *text = secret_password_lookup_nonpageable_sync(Schema(), nullptr, &error, "application",
                                                          "Murmel", "kind", "store-key", nullptr);
    // A null text comes back both for an error and for no such item, so the error is tested first;
    // only a lookup that worked may report Absent.
    if (error) {
        g_error_free(error);
        return KeyLookup::Unavailable;
    }
    if (!text)
        return KeyLookup::Absent;
    // Decoding goes into a separate buffer, so key keeps its old contents unless the result is
    // Found.
    CSecret decoded(kKeySize);
    size_t nDecoded = 0;
    // Text that decodes to more than kKeySize bytes fails in sodium_base642bin, and shorter text
    // fails the nDecoded test. A damaged item gives Unavailable, not Absent.
    const bool ok =
        sodium_base642bin(decoded.Bytes(), decoded.Size(), text, std::strlen(text), nullptr,
                          &nDecoded, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        nDecoded == kKeySize;
    secret_password_free(text); // wipes
    if (!ok)
        return KeyLookup::Unavailable;
    key = std::move(decoded);
    return KeyLookup::Found;
#else
    return KeyLookup::Unavailable;
#endif
}

bool CSecretServiceKey::Store([[maybe_unused]] const CSecret &key) const
{
#ifdef MURMEL_HAVE_LIBSECRET
    if (!BusKnown() || key.Size() != kKeySize)
        return false;
    // The encoded length counts the terminating zero: a 32-byte key needs 44 characters plus one.
    // CSecret wipes this text on return.
    CSecret text(sodium_base64_ENCODED_LEN(kKeySize, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.Data(), text.Size(), key.Bytes(), key.Size(),
                      sodium_base64_VARIANT_ORIGINAL);
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, "Murmel password store key", text.Data(), nullptr,
        &error, "application", "Murmel", "kind", "store-key", nullptr);
    const bool failed = !ok || error;
    if (error)
        g_error_free(error);
    return !failed;
#else
    return false;
#endif
}

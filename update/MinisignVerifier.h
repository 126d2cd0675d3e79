#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Checks minisign signatures (Ed25519, detached "<file>.minisig") against a list
// of trusted public keys. A signature is accepted only when both of its parts
// verify with the key it names: the signature of the file (of the file's
// BLAKE2b-512 hash, or of the whole file in the legacy form) and the global
// signature over that signature and the trusted comment.
class CMinisignVerifier
{
public:
    struct SPublicKey
    {
        std::array<uint8_t, 8> keyId;
        std::array<uint8_t, 32> key;
    };

    // aKeys holds minisign public keys in their base64 form (the second line of a
    // ".pub" file, "RW..."), each entry possibly several separated by blanks, commas
    // or line breaks. Anything that is not a key is ignored, so the text of a whole
    // ".pub" file may be pasted.
    explicit CMinisignVerifier(const QStringList &aKeys);

    static std::optional<SPublicKey> ParsePublicKey(const QString &strBase64);

    int KeyCount() const { return int(m_aKeys.size()); }

    // Whether strSignatureFile holds a valid signature of strFile by one of the keys.
    // pstrReason (may be null) receives why not.
    bool VerifyFile(const QString &strFile, const QString &strSignatureFile,
                    QString *pstrReason = nullptr) const;

private:
    std::vector<SPublicKey> m_aKeys;
};

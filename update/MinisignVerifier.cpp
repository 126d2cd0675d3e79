/*
 * Checks a file against a minisign signature file and a list of accepted public keys, using
 * libsodium. The constructor collects the keys; VerifyFile parses the signature, picks the key by
 * its id, and then checks two signatures with it: one over the file or its hash, one over the
 * first signature plus the trusted comment. Both must hold. Each failing step ends the check with
 * a reason for the caller.
 */
#include "update/MinisignVerifier.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <cstring>

namespace {

constexpr qint64 kMaxSignatureFile = 16 * 1024; // a signature file is a few hundred bytes
constexpr int kSignatureBytes = crypto_sign_BYTES;
constexpr int kHashBytes = crypto_generichash_BYTES_MAX; // minisign hashes with 512 bits

struct SSignature
{
    bool bPrehashed = false;
    std::array<uint8_t, 8> keyId{};
    QByteArray signature;       // of the file or of its hash
    QByteArray trustedComment;  // as signed, without its "trusted comment: " prefix
    QByteArray globalSignature; // of signature + trustedComment
};

bool Fail(QString *pstrReason, const char *pszReason)
{
    // The reason is optional: a caller that passes null gets just the result.
    if (pstrReason)
        *pstrReason = QString::fromLatin1(pszReason);
    return false;
}

QByteArray DecodeBase64(const QByteArray &text)
{
    const auto result =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed text becomes an empty array, which the callers' length checks then reject.
    return result ? *result : QByteArray();
}

std::optional<SSignature> ParseSignature(const QByteArray &text)
{
    QList<QByteArray> aLines = text.split('\n');
    for (QByteArray &line : aLines) {
        // The trusted comment is signed without its line end, so a CR left by CR LF line ends
        // would make its check fail.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (aLines.size() < 4 || !aLines[0].startsWith("untrusted comment: ") ||
        !aLines[2].startsWith("trusted comment: "))
        return std::nullopt;
    const QByteArray sig = DecodeBase64(aLines[1]);
    // Two bytes of algorithm, eight of key id and 64 of signature make 74 bytes. The fixed length
    // also keeps the copy of the key id below within bounds.
    if (sig.size() != 2 + 8 + kSignatureBytes)
        return std::nullopt;
    SSignature result;
    // Case matters here: "ED" means the signature covers the file's hash, "Ed" the file itself.
    if (sig.startsWith("ED"))
        result.bPrehashed = true;
    else if (!sig.startsWith("Ed"))
        return std::nullopt;
    std::memcpy(result.keyId.data(), sig.constData() + 2, 8);
    result.signature = sig.mid(10);
    result.trustedComment = aLines[2].mid(int(std::strlen("trusted comment: ")));
    result.globalSignature = DecodeBase64(aLines[3]);
    if (result.globalSignature.size() != kSignatureBytes)
        return std::nullopt;
    return result;
}

// The message the file's signature covers: the hash of the file, or the file itself.
std::optional<QByteArray> SignedMessage(const QString &strFile, bool bPrehashed)
{
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // This form needs the whole file in memory, whereas the hashed one reads it in blocks of 64
    // KiB.
    if (!bPrehashed)
        return file.readAll();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 nRead = file.read(block.data(), block.size());
        if (nRead < 0)
            return std::nullopt;
        if (nRead == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(block.data()),
                                  size_t(nRead));
    }
    QByteArray hash(kHashBytes, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(hash.data()), kHashBytes);
    return hash;
}

bool VerifyDetached(const QByteArray &signature, const QByteArray &message,
                    const std::array<uint8_t, 32> &key)
{
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
               key.data()) == 0;
}

} // namespace

CMinisignVerifier::CMinisignVerifier(const QStringList &aKeys)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString &strEntry : aKeys) {
        for (const QString &strWord : strEntry.split(separators, Qt::SkipEmptyParts)) {
            // Words that are not keys are skipped, so an entry may hold a key together with its
            // comment line. If no key is left, VerifyFile refuses every file.
            if (const std::optional<SPublicKey> key = ParsePublicKey(strWord))
                m_aKeys.push_back(*key);
        }
    }
}

std::optional<CMinisignVerifier::SPublicKey>
CMinisignVerifier::ParsePublicKey(const QString &strBase64)
{
    const QByteArray data = DecodeBase64(strBase64.toLatin1());
    // A key is 42 bytes: the algorithm, the key id and 32 bytes of Ed25519 key. Public keys carry
    // "Ed" for both kinds of signature.
    if (data.size() != 2 + 8 + 32 || !data.startsWith("Ed"))
        return std::nullopt;
    SPublicKey key;
    std::memcpy(key.keyId.data(), data.constData() + 2, 8);
    std::memcpy(key.key.data(), data.constData() + 10, 32);
    return key;
}

bool CMinisignVerifier::VerifyFile(const QString &strFile, const QString &strSignatureFile,
                                   QString *pstrReason) const
{
    // sodium_init returns 1 when it has already run, so only a negative value is a failure and
    // repeated calls do no harm.
    if (sodium_init() < 0)
        return Fail(pstrReason, "the signature library cannot start");
    if (m_aKeys.empty())
        return Fail(pstrReason, "no trusted public key is set");

    QFile sigFile(strSignatureFile);
    if (!sigFile.open(QIODevice::ReadOnly))
        return Fail(pstrReason, "the signature file cannot be read");
    // The extra byte tells a file at the limit from a longer one: 16384 bytes pass, 16385 are
    // refused.
    const QByteArray sigText = sigFile.read(kMaxSignatureFile + 1);
    if (sigText.size() > kMaxSignatureFile)
        return Fail(pstrReason, "the signature file is too large");
    const std::optional<SSignature> sig = ParseSignature(sigText);
    if (!sig)
        return Fail(pstrReason, "the signature file is not a minisign signature");

    const SPublicKey *pKey = nullptr;
    for (const SPublicKey &key : m_aKeys) {
        // The id only selects the key and proves nothing by itself; the proof is in the two checks
        // below. If two keys share an id, the last one is used.
        if (key.keyId == sig->keyId)
            pKey = &key;
    }
    if (!pKey)
        return Fail(pstrReason, "the signature was made by a key that is not trusted");

    const std::optional<QByteArray> message = SignedMessage(strFile, sig->bPrehashed);
    if (!message)
        return Fail(pstrReason, "the signed file cannot be read");
    if (!VerifyDetached(sig->signature, *message, pKey->key))
        return Fail(pstrReason, "the signature does not match the file");
    // The signed message is the 64 raw signature bytes followed directly by the comment text. This
    // ties the comment to this one signature, so it cannot be moved to another.
    if (!VerifyDetached(sig->globalSignature, sig->signature + sig->trustedComment, pKey->key))
        return Fail(pstrReason, "the signature's trusted comment was altered");
    return true;
}

/*
 * Seals a secret into a self-contained blob and opens it again with whichever key of a ring fits,
 * using libsodium. ProtectData and UnprotectData must agree on the byte layout, and both pass
 * everything before the nonce as additional authenticated data. The prompt conversions stand
 * beside them: a caller makes the description before sealing and turns it back into a prompt after
 * opening.
 */
#include "murmel/Protect.h"

#include "murmel/KeyRing.h"
#include "murmel/Secret.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <sodium.h>

#include <cstring>

namespace Protect {

namespace {

constexpr unsigned char kMagic[4] = {'K', 'M', 'P', '1'};
constexpr size_t kHeader = 8;
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Shifts fix the byte order whatever the host uses: 0x0102 is stored as 02 01 00 00.
void PutLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetLe32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool ProtectData(const CSecret &key, const CSecret &data, const QByteArray *pDescription,
                 DATA_BLOB &blob)
{
    if (key.Size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || sodium_init() < 0)
        return false;
    const size_t nDesc = pDescription ? size_t(pDescription->size()) : 0;
    const size_t nTotal = kHeader + nDesc + kNonce + data.Size() + kTag;
    // The total must fit the 32-bit cbData, or the casts below would cut it short.
    if (nTotal > UINT32_MAX)
        return false;

    auto bytes = std::make_unique<unsigned char[]>(nTotal);
    unsigned char *p = bytes.get();
    std::memcpy(p, kMagic, 4);
    PutLe32(p + 4, uint32_t(nDesc));
    if (nDesc)
        std::memcpy(p + kHeader, pDescription->constData(), nDesc);
    unsigned char *nonce = p + kHeader + nDesc;
    // Each seal needs a fresh nonce, because repeating one under the same key breaks the cipher's
    // secrecy.
    randombytes_buf(nonce, kNonce);
    unsigned long long nSealed = 0;
    // The header and description are authenticated here, so they must be in place before this
    // call.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &nSealed, data.Bytes(),
                                                   data.Size(), p, kHeader + nDesc, nullptr, nonce,
                                                   key.Bytes()) != 0)
        return false;
    // The caller's blob is touched only now, so a failure leaves it as it was.
    blob.cbData = uint32_t(nTotal);
    blob.pbData = std::move(bytes);
    return true;
}

bool UnprotectData(const CKeyRing &keys, const DATA_BLOB &blob, CSecret &data,
                   QByteArray &description)
{
    const unsigned char *p = blob.pbData.get();
    const size_t n = blob.cbData;
    // Requiring 8 + 24 + 16 = 48 bytes keeps the subtraction in the next length check from
    // wrapping; a blob of 50 bytes can then claim a description of 2 bytes at most.
    if (!p || n < kHeader + kNonce + kTag || std::memcmp(p, kMagic, 4) != 0)
        return false;
    const size_t nDesc = GetLe32(p + 4);
    if (nDesc > n - kHeader - kNonce - kTag)
        return false;
    const unsigned char *nonce = p + kHeader + nDesc;
    const unsigned char *sealed = nonce + kNonce;
    const size_t nSealed = n - kHeader - nDesc - kNonce;

    CSecret opened(nSealed - kTag);
    // The blob doesn't name its key. A wrong key fails the authentication, so the next one is
    // tried, and the outputs are set only on a match.
    for (const CSecret &key : keys.Keys()) {
        if (key.Size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
            continue;
        unsigned long long nOpened = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(opened.Bytes(), &nOpened, nullptr, sealed,
                                                       nSealed, p, kHeader + nDesc, nonce,
                                                       key.Bytes()) == 0) {
            data = std::move(opened);
            description = QByteArray(reinterpret_cast<const char *>(p + kHeader), qsizetype(nDesc));
            return true;
        }
    }
    return false;
}

bool PromptToDescription(const QByteArray &prompt, QByteArray &description)
{
    QStringDecoder toUtf16(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    const QString text = toUtf16(prompt);
    if (toUtf16.hasError())
        return false;
    description.clear();
    // Two bytes per UTF-16 unit plus the terminator: "ab" takes 6.
    description.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        description.append(char(c.unicode() & 0xFF));
        description.append(char(c.unicode() >> 8));
    }
    description.append(2, '\0');
    return true;
}

QByteArray DescriptionToPrompt(const QByteArray &description)
{
    QString text;
    // Reading ends at the first zero unit or at the end of the data; an odd last byte is ignored.
    for (qsizetype i = 0; i + 1 < description.size(); i += 2) {
        const char16_t c = char16_t(uchar(description[i]) | uchar(description[i + 1]) << 8);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    QStringEncoder toLocal(QStringEncoder::System, QStringEncoder::Flag::Stateless);
    QByteArray prompt = toLocal(text);
    return toLocal.hasError() ? QByteArray() : prompt;
}

} // namespace Protect

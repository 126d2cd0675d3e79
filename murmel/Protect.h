#pragma once

#include "murmel/DataBlob.h"

#include <QByteArray>

class CKeyRing;
class CSecret;

// The user's data protection, in place of CryptProtectData and
// CryptUnprotectData. A blob is
//   "KMP1", the description's length D (32-bit little-endian), the description
//   (D bytes of UTF-16LE with its terminator; D = 0 when there is none),
//   a 24-byte nonce, then the data sealed with XChaCha20-Poly1305.
// Like DPAPI's, the description can be read without the key but is covered by
// the authentication: a changed description makes the blob unreadable.
namespace Protect {

// Seals data under key with the description (null: none). False on failure.
bool ProtectData(const CSecret &key, const CSecret &data, const QByteArray *pDescription,
                 DATA_BLOB &blob);

// Opens blob with any key of keys. On success data and description (empty when
// there was none) are filled in.
bool UnprotectData(const CKeyRing &keys, const DATA_BLOB &blob, CSecret &data,
                   QByteArray &description);

// The description of a prompt: the prompt in UTF-16LE with a terminator; false
// (no description) when the prompt is not valid text in the locale's encoding.
bool PromptToDescription(const QByteArray &prompt, QByteArray &description);

// Back to the locale's encoding; an unconvertible description gives "".
QByteArray DescriptionToPrompt(const QByteArray &description);

} // namespace Protect

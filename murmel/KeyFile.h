#pragma once

#include "murmel/KeyPlace.h"

#include <QString>

class CSecret;

// The store key in a file of its own: 32 raw bytes, mode 0600, in a folder of
// mode 0700 that belongs to the user. Used when no Secret Service answers.
class CKeyFile
{
public:
    // strFolder defaults to Murmel's private folder under the data home.
    explicit CKeyFile(QString strFolder = {});

    QString Path() const;

    // Reads the key. A file that is not a regular file of the user, or not
    // exactly one key long, is never used (and never replaced).
    KeyLookup Load(CSecret &key) const;

    // Creates a new random key file; when another process created one first,
    // that key is read instead, so both use the same key. False when neither works.
    bool Create(CSecret &key) const;

private:
    bool MakePrivateFolder() const;

    QString m_strFolder;
};

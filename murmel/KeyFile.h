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

    // Reads the key. A key file is used only when it is a regular file of the
    // user, not a symbolic link, exactly one key long, readable and writable by
    // the user alone, in a folder (not a symbolic link) of the user's that nobody
    // else can write. Any other key file is Unavailable, and why is said once per
    // run on standard error; it is never replaced nor its modes changed.
    KeyLookup Load(CSecret &key) const;

    // Creates a new random key file; when a key file is there already (made by
    // another process in the meantime, or refused), that one is read instead and
    // nothing is changed. False when no usable key results.
    bool Create(CSecret &key) const;

private:
    bool MakePrivateFolder() const;

    QString m_strFolder;
};

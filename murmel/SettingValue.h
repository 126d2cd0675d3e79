#pragma once

#include <QByteArray>

#include <cstddef>

// The store's "Setting" value under QSettings("Karvo", "Murmel"), in place of the
// registry value HKCU\Software\Karvo\Murmel\Setting. Registry keys map onto the
// settings tree: "Software" is the user's configuration folder, a company key is
// a folder in it and an application key is the settings file "<name>.conf" in
// the company's folder.

// Opens parentPath ("Software" or "Software\<company>") and creates childName
// under it when missing. True when both steps worked.
bool EnsureKey(const char *parentPath, const char *childName);

// True when "Setting" exists, holds bytes and is not empty; data then holds them.
bool ReadSettingValue(QByteArray &data);

// Writes "Setting" into the existing settings file (created by EnsureKey), which
// stays readable by the user alone.
bool WriteSettingValue(const char *bytes, size_t length);

#pragma once

#include <QString>

// Where Murmel keeps its files. Read from the environment on every call, so that
// a test can point them at a folder of its own.
namespace MurmelPaths {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share.
QString DataHome();

// Murmel's private folder for its key file: <data home>/Karvo/Murmel.
QString PrivateDir();

// The settings file that holds the "Setting" value, as QSettings("Karvo", "Murmel")
// names it: <configuration home>/Karvo/Murmel.conf.
QString SettingsFile();

// The lock file that serialises a run's read-modify-write of the store.
QString LockFile();

} // namespace MurmelPaths

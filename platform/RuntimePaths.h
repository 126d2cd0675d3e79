#pragma once

#include <QString>

// Where the programs keep their private run-time files.
namespace RuntimePaths {

// The private folder of the report sockets: $XDG_RUNTIME_DIR/velmora, or
// /tmp/velmora-<uid> when the session has no runtime folder. Not created here.
QString RuntimeDir();

// Creates RuntimeDir() with mode 0700 if needed. An existing folder must be a real
// folder owned by this user; its mode is set back to 0700. False (errno set) when
// the folder cannot be made private.
bool EnsureRuntimeDir();

// The full path of the report socket named strName inside RuntimeDir().
QString ReportSocketPath(const QString &strName);

// The folder for temporary files: $TMPDIR when set, else /tmp.
QString TempDir();

} // namespace RuntimePaths

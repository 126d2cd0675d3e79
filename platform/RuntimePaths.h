#pragma once

#include <QString>

// Where the programs keep their private run-time files.
namespace RuntimePaths {

// The private folder of the report sockets: $XDG_RUNTIME_DIR/velmora, or
// /tmp/velmora-<uid> when the session has no runtime folder. Not created here.
QString RuntimeDir();

// The full path of the report socket named strName inside RuntimeDir().
QString ReportSocketPath(const QString &strName);

// The folder for temporary files: $TMPDIR when set, else /tmp.
QString TempDir();

} // namespace RuntimePaths

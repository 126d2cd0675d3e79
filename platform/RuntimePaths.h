#pragma once

#include <QString>

// Where the programs keep their private run-time files.
namespace RuntimePaths {

// The fixed private folder of the user's run-time files: $XDG_RUNTIME_DIR/velmora,
// or /tmp/velmora-<uid> when the session has no runtime folder. Later starts of
// the window look for the running one here. Not created here.
QString RuntimeDir();

// Makes strDir a private folder of this user: created with mode 0700 when
// missing. An existing one must be a real folder (not a symbolic link) owned by
// this user; its mode is set back to 0700. The checks are made on the opened
// folder. False (errno set) when the folder cannot be made private.
bool MakePrivateDir(const QString &strDir);

// MakePrivateDir(RuntimeDir()).
bool EnsureRuntimeDir();

// The folder of the report sockets, checked at this call: RuntimeDir() when
// EnsureRuntimeDir() succeeds. Otherwise (another user made /tmp/velmora-<uid>
// first, the folder is a symbolic link, ...) this process's own private folder
// velmora-<uid>-XXXXXX, made once per process with mkdtemp in TempDir() (in /tmp
// when $TMPDIR is not a plain absolute path) and removed at exit when empty.
// Empty (errno set) when neither can be made private: then there is no safe
// place for a report socket, and no report may be asked for.
QString ReportDir();

// The full path of the report socket named strName inside ReportDir(), or an
// empty string when ReportDir() is empty. The ssh client's configuration names
// this path, so an empty one means the connect cannot be made.
QString ReportSocketPath(const QString &strName);

// The folder for temporary files: $TMPDIR when set, else /tmp.
QString TempDir();

} // namespace RuntimePaths

#pragma once

#include <QString>

// Where the ssh client and the password helper are: the "SSH" and "MURMEL"
// values of the settings, by default the velmora-ssh adapter and murmel that
// are installed beside the running program.
namespace ClientPaths {

QString ProgramDir();
QString SshPath();
QString MurmelPath();

} // namespace ClientPaths

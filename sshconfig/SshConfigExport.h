#pragma once

#include <QString>
#include <QStringList>

class CTunModel;

// Writes an OpenSSH configuration that does what the tree does: one Host block
// per server and chained server (HostName, Port, User and its tunnels as
// forward lines), a chained server reached with ProxyJump through its parent's
// block, so that `ssh -N <alias>` opens the same tunnels. The alias of a block
// is the host name, with "-2", "-3", ... when several entries share it.
//
// Entries that ssh could misread (see WhyUnsafeName), and forwards that stock
// ssh cannot take (a local or dynamic forward on port 0, which Velmora chooses
// when it connects), are never written: each gives one line in refused, and a
// refused server takes its tunnels and chained servers with it. Returns
// whether nothing was refused; text holds the rest either way.
bool ExportSshConfig(const CTunModel &model, QString &text, QStringList &refused);

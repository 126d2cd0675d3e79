#pragma once

#include "sshconfig/SshConfigSummary.h"

#include <QString>

class CTunModel;

// Adds the hosts of an OpenSSH configuration to the tree, under "Internet"
// (made first when the model is empty). Every Host with a concrete name becomes
// a server, with the settings `ssh -G` resolves for it: user, host name, port,
// its forwards as tunnels, and a ProxyJump chain as chained servers (each jump
// host the parent server, reached in turn through a forward on port 0). Entries
// made by one import are shared: a jump host that is also a Host of the file,
// or that several hosts use, is one server. Entries that were in the tree
// before are never changed. Sets m_bModified when something was added.
//
// A file that cannot be read, or that ssh -G refuses, gives false with the
// reason in *pstrError and leaves the model as it was.
bool ImportSshConfig(const QString &strConfig, CTunModel &model, CSshConfigSummary &summary,
                     QString *pstrError);

// The user's own file: ~/.ssh/config of the account (from the password database).
QString DefaultSshConfig();

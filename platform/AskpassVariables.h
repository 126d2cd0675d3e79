#pragma once

// The environment variables that pass between velmora-ssh and the password
// helper (Murmel), and between the adapter's own runs: ssh starts its askpass
// program with its own environment, so whatever the adapter's main run knows
// of the connection reaches each question this way. Both sides take the names
// from here.

// The adapter, run by ssh as its askpass program, knows the real password
// helper by this variable, and where the tries of this connection are counted.
inline constexpr char kHelperVariable[] = "VELMORA_SSH_HELPER";
inline constexpr char kTriesVariable[] = "VELMORA_SSH_TRIES";
// The connection's own account: the user, and the blank-separated host names
// that stand for this connection in ssh's questions (the server's name, the
// name ssh resolves it to, the host-key alias). A password question that names
// any other account (a jump host's) is answered and saved under that account.
inline constexpr char kAccountUserVariable[] = "VELMORA_SSH_ACCOUNT_USER";
inline constexpr char kAccountHostsVariable[] = "VELMORA_SSH_ACCOUNT_HOSTS";
// "1" when ssh is older than OpenSSH 8.5, which passes a server's questions on
// without naming the account first: they cannot be told from ssh's own.
inline constexpr char kOldClientVariable[] = "VELMORA_SSH_OLD_CLIENT";
// The process id of the adapter run that waits for ssh: a cancelled question
// asks it to end the login.
inline constexpr char kSupervisorVariable[] = "VELMORA_SSH_SUPERVISOR";

// Set to anything but "" or "0" for the password helper when a question must
// neither be answered from its store nor saved there.
inline constexpr char kNoStoreVariable[] = "MURMEL_NO_STORE";
// Set for a question that only an entry saved under exactly these words may
// answer (a key's passphrase or PIN): an account named in them counts for nothing.
inline constexpr char kExactPromptVariable[] = "MURMEL_EXACT_PROMPT";
// Asks the password helper to say on standard error when it shows its dialog:
// the line reaches Velmora's console, which tells the user that a login waits.
inline constexpr char kTellAskingVariable[] = "MURMEL_TELL_ASKING";
// Asks the password helper to end with kCancelledStatus, writing nothing, when
// the user cancels its dialog (else it answers an empty line, as ssh expects).
inline constexpr char kTellCancelVariable[] = "MURMEL_TELL_CANCEL";
inline constexpr int kCancelledStatus = 2;

#pragma once

#include "murmel/DialogModule.h"

// Loads the dialog module from the program's own folder (never from a path the
// environment names) and shows one dialog. False when the module cannot be
// loaded; the reply is then untouched.
bool ShowDialogFromModule(const MurmelDialogRequest &request, MurmelDialogReply &reply);

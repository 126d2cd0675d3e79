#include "murmel/MurmelFlow.h"

#include "murmel/CommandLine.h"
#include "murmel/DialogLoader.h"
#include "murmel/DialogResult.h"
#include "murmel/KeyRing.h"
#include "murmel/SavedEntries.h"
#include "murmel/SettingValue.h"
#include "murmel/StoreLock.h"
#include "pattern/Match.h"
#include "platform/AskpassVariables.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const char kFatalLine[] = "Fatal Error: Qt initialization failed\n";

// A run waits this long for another run's store update before it gives up its own.
constexpr int kLockWaitMs = 5000;

// Straight to the descriptor: a stdio buffer would keep a copy of the password
// that nothing wipes.
void WriteOut(const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

void WriteLine(const char *p, size_t n)
{
    WriteOut(p, n);
    WriteOut("\n", 1);
}

[[noreturn]] void FailInitialisation()
{
    WriteOut(kFatalLine, sizeof(kFatalLine) - 1);
    _exit(1);
}

// Murmel writes nothing but its answer; Qt's own messages are dropped, and a
// fatal one (no platform plugin could start) ends the run as a failed start.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg)
        FailInitialisation();
}

// Without a configured platform Qt would abort; a dialog needs a screen.
bool DisplayConfigured()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void WriteError(const char *pLine)
{
    (void)!write(STDERR_FILENO, pLine, strlen(pLine));
}

// Reads the store afresh under the lock, lets change alter it, and writes it
// back: entries saved by another run in the meantime are kept. A change that
// could not be kept is told on stderr, which the asker shows to the user.
template <typename Change>
void UpdateStore(Change change)
{
    CStoreLock lock;
    if (!lock.Acquire(kLockWaitMs)) {
        WriteError("murmel: the password store is busy; nothing was changed in it\n");
        return;
    }
    QByteArray value;
    CSavedEntryList list;
    if (ReadSettingValue(value))
        ParseSavedEntries(list, value);
    change(list);
    BuildSavedEntries(list, value);
    if (!WriteSettingValue(value.constData(), size_t(value.size())))
        WriteError("murmel: the password store could not be written; nothing was changed in it\n");
}

// The store as it is now, read under the shared lock (see CStoreLock). While a
// writer holds the lock too long the store stays unread: that costs at most a
// question the store could have answered, where a read beside the writer could
// cost a saved entry.
bool ReadStore(QByteArray &value)
{
    CStoreLock lock;
    return lock.Acquire(kLockWaitMs, CStoreLock::Kind::Shared) && ReadSettingValue(value);
}

void RunEditMode(const QByteArray &prompt, const CSavedEntryList &entries)
{
    CMatch<char> match("d\\c[0-9]+\\c", false);
    if (match.Find(prompt)) {
        const int32_t nIndex = ReadDecimal(match.GetCapture(prompt, 1, 2).constData());
        UpdateStore([nIndex](CSavedEntryList &list) { RemoveSavedEntry(list, nIndex); });
        return;
    }
    if (entries.empty())
        return;
    const CKeyRing keys = CKeyRing::LoadForCurrentUser();
    QByteArray description;
    CSecret password;
    for (int k = 0; GetSavedEntry(keys, entries, k, description, password); ++k)
        WriteLine(description.constData(), size_t(description.size()));
}

void SaveAnswer(const QByteArray &prompt, const CSecret &answer)
{
    UpdateStore([&](CSavedEntryList &list) {
        CKeyRing keys = CKeyRing::LoadForCurrentUser();
        CSecret previous;
        const int nIndex = FindSavedEntry(keys, list, prompt, previous, EFindSaved::ExactPrompt);
        if (nIndex >= 0)
            ReplaceSavedEntry(keys, list, nIndex, prompt, answer);
        else
            AddSavedEntry(keys, list, prompt, answer);
    });
}

void TakeAnswer(void *pContext, const char *pAnswer, size_t nAnswer)
{
    static_cast<CSecret *>(pContext)->Assign(pAnswer, nAnswer);
}

int RunDialog(char *argv0, const MurmelCommandLine &command, bool bSaveChecked, bool bNoStore)
{
    if (!DisplayConfigured())
        FailInitialisation();
    CSecret answer;
    const bool bOfferSave = command.nMode != MurmelMode::Echo && !bNoStore;
    const MurmelDialogRequest request{argv0,
                                      command.strPrompt.constData(),
                                      size_t(command.strPrompt.size()),
                                      command.nMode == MurmelMode::Echo,
                                      bSaveChecked && bOfferSave,
                                      bOfferSave};
    // The asker that reads the client's output (Velmora's console) learns that a
    // login now waits for the user, who may be looking at another window.
    // Otherwise Murmel writes nothing but its answer.
    if (ReadEnvFlag(kTellAskingVariable))
        WriteError("murmel: waiting for the user's answer\n");
    MurmelDialogReply reply;
    reply.pfnTakeAnswer = TakeAnswer;
    reply.pContext = &answer;
    if (!ShowDialogFromModule(request, reply))
        FailInitialisation();

    if (reply.nResult == IDOK) {
        if (bOfferSave && reply.bSavePassword)
            SaveAnswer(command.strPrompt, answer);
        WriteOut(answer.Data(), answer.Size());
    } else if (ReadEnvFlag(kTellCancelVariable)) {
        // The asker ends the login itself; an empty line would be sent as a password.
        return kCancelledStatus;
    }
    WriteOut("\n", 1);
    return 0;
}

} // namespace

int RunMurmel(int argc, char **argv)
{
    qInstallMessageHandler(QuietMessages);
    // The reader may go away before the answer is written; that ends no run badly.
    signal(SIGPIPE, SIG_IGN);

    EnsureKey("Software", "Karvo");
    EnsureKey("Software\\Karvo", "Murmel");
    const MurmelCommandLine command = ParseCommandLine(argc, argv);
    const int32_t nAttempt = ReadEnvNumber("attempt");
    const bool bSaveChecked = ReadEnvNumber("save_passwd") != 0;
    const bool bNoStore = ReadEnvFlag(kNoStoreVariable);
    const bool bExactPrompt = ReadEnvFlag(kExactPromptVariable);

    QByteArray value;
    CSavedEntryList entries;
    const bool bParsed = command.nMode != MurmelMode::Echo && ReadStore(value);
    if (bParsed)
        ParseSavedEntries(entries, value);

    // The first try is answered from the store without any window, unless the
    // asker said that this question is not one for the store.
    if (bParsed && !bNoStore && nAttempt == 1 && !entries.empty()) {
        const CKeyRing keys = CKeyRing::LoadForCurrentUser();
        CSecret password;
        const EFindSaved find = bExactPrompt ? EFindSaved::ExactPrompt : EFindSaved::ForAnswer;
        if (FindSavedEntry(keys, entries, command.strPrompt, password, find) >= 0) {
            WriteLine(password.Data(), password.Size());
            return 0;
        }
    }

    if (command.nMode == MurmelMode::Edit) {
        RunEditMode(command.strPrompt, entries);
        return 0;
    }
    return RunDialog(argv[0], command, bSaveChecked, bNoStore);
}

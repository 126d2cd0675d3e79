/*
 * Runs the import and export of ssh configurations from the command line, without a GUI.
 * WantsSshConfigCommand looks only at the raw arguments, so it can be asked before any Qt object
 * exists. RunSshConfigCommand then has Parse fill one CCommand and passes it to Import or Export.
 * Both refuse an existing output file before they do the work, and open the output only once the
 * whole result is ready.
 */
#include "sshconfig/SshConfigCommand.h"

#include "model/TunFile.h"
#include "model/TunModel.h"
#include "sshconfig/SshConfigExport.h"
#include "sshconfig/SshConfigImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kImport = "--import-ssh-config";
constexpr const char *kExport = "--export-ssh-config";

struct CCommand
{
    bool bImport = false;
    QString strInput;  // the configuration (import) or the tunnel file (export)
    QString strOutput; // empty: standard output (export only)
};

// Accepts the mode and --output in either order, which is why the checks for missing values wait
// until the loop is done. On false, *pstrError is set and command may be half filled.
bool Parse(const QStringList &args, CCommand &command, QString *pstrError)
{
    bool bMode = false;
    bool bOutput = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &strArg = args[i];
        if (strArg == QLatin1String(kImport) || strArg == QLatin1String(kExport)) {
            if (bMode) {
                *pstrError = QStringLiteral("one of %1 and %2, once").arg(kImport, kExport);
                return false;
            }
            bMode = true;
            command.bImport = strArg == QLatin1String(kImport);
            // The input may be left out: in "--import-ssh-config --output a.tun" the next argument
            // starts with "--", so strInput stays empty and Import falls back to the default
            // configuration. For an export the check after the loop rejects this.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                command.strInput = args[++i];
        } else if (strArg == QLatin1String("--output")) {
            // The argument after --output is taken as the file name whatever it looks like, even
            // with a leading "--".
            if (bOutput || i + 1 >= args.size()) {
                *pstrError = QStringLiteral("--output takes one file name, once");
                return false;
            }
            bOutput = true;
            command.strOutput = args[++i];
        } else {
            *pstrError = QStringLiteral("unexpected argument \"%1\"").arg(strArg);
            return false;
        }
    }
    if (command.bImport && command.strOutput.isEmpty()) {
        *pstrError = QStringLiteral("%1 needs --output FILE.tun").arg(kImport);
        return false;
    }
    if (!command.bImport && command.strInput.isEmpty()) {
        *pstrError = QStringLiteral("%1 needs the tunnel file").arg(kExport);
        return false;
    }
    return true;
}

void Error(const QString &strText)
{
    std::fprintf(stderr, "velmora: %s\n", qPrintable(strText));
}

// An existing file is never replaced: a tunnel file or an ssh configuration
// may hold what the user cannot get back.
bool RefuseExisting(const QString &strPath)
{
    if (!QFile::exists(strPath))
        return false;
    Error(QStringLiteral("%1 exists; it is not overwritten").arg(strPath));
    return true;
}

// The output path is checked first, since the import runs ssh -G for the hosts it finds and that
// work would be lost.
int Import(const CCommand &command)
{
    const QString strConfig = command.strInput.isEmpty() ? DefaultSshConfig() : command.strInput;
    if (RefuseExisting(command.strOutput))
        return SSHCONFIG_FAILED;
    CTunModel model;
    CSshConfigSummary summary;
    QString strError;
    if (!ImportSshConfig(strConfig, model, summary, &strError)) {
        Error(strError);
        return SSHCONFIG_FAILED;
    }
    if (!model.m_pRoot) // nothing imported: the file still gets its Internet node
        model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);
    QString strReason;
    if (!TunFile::Save(model, command.strOutput, &strReason)) {
        Error(QStringLiteral("cannot write %1: %2").arg(command.strOutput, strReason));
        return SSHCONFIG_FAILED;
    }
    // Printed only after the save, so that no host is reported as imported when the file could not
    // be written.
    for (const QString &strLine : summary.Lines())
        std::printf("%s\n", qPrintable(strLine));
    return SSHCONFIG_OK;
}

int Export(const CCommand &command)
{
    // An empty output means standard output, where there is no file to protect.
    if (!command.strOutput.isEmpty() && RefuseExisting(command.strOutput))
        return SSHCONFIG_FAILED;
    CTunModel model;
    QString strReason;
    if (!TunFile::Load(command.strInput, model, &strReason)) {
        Error(QStringLiteral("cannot load %1: %2").arg(command.strInput, strReason));
        return SSHCONFIG_FAILED;
    }
    QString strText;
    QStringList refused;
    // All or nothing: text holds the entries that passed, but one refused entry is enough to drop
    // it here, so the user never gets a configuration that lacks tunnels without noticing.
    if (!ExportSshConfig(model, strText, refused)) {
        for (const QString &strLine : refused)
            Error(QStringLiteral("refused: ") + strLine);
        Error(QStringLiteral("nothing was written: %1 entries cannot be written safely")
                  .arg(refused.size()));
        return SSHCONFIG_FAILED;
    }
    const QByteArray text = strText.toUtf8();
    if (command.strOutput.isEmpty()) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return std::fflush(stdout) == 0 ? SSHCONFIG_OK : SSHCONFIG_FAILED;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a write that fails
    // midway leaves no partial configuration under the output name.
    QSaveFile file(command.strOutput);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        Error(QStringLiteral("cannot write %1: %2").arg(command.strOutput, file.errorString()));
        return SSHCONFIG_FAILED;
    }
    return SSHCONFIG_OK;
}

} // namespace

// Arguments after "--" are not looked at, so a mode name standing there does not start the
// command.
bool WantsSshConfigCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], kImport) == 0 || std::strcmp(argv[i], kExport) == 0)
            return true;
    }
    return false;
}

int RunSshConfigCommand(int argc, char **argv)
{
    // The application object keeps a reference to this count, so it is declared before app and
    // outlives it.
    int nQtArgc = argc;
    QCoreApplication app(nQtArgc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    CCommand command;
    QString strError;
    if (!Parse(args, command, &strError)) {
        Error(strError + QStringLiteral(" (velmora --help tells more)"));
        return SSHCONFIG_USAGE;
    }
    return command.bImport ? Import(command) : Export(command);
}

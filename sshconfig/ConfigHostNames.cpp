/*
 * Collects the literal host names of an ssh configuration by reading its Host lines and following
 * its Include lines. ConcreteHostNames opens the top file and hands its bytes to CLister, whose
 * Read splits a line into keyword and arguments and calls itself for included files. Names and
 * skip reasons gather in the caller's two lists, which are held by reference and added to, not
 * cleared.
 */
#include "sshconfig/ConfigHostNames.h"

#include "sshclient/UserConfigCopy.h"
#include "sshclient/UserConfigFilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glob.h>

namespace {

// ssh's own limit on nested Include lines.
constexpr int kMaxDepth = 16;

struct CLister
{
    // Expand also takes the parent of this directory as the value of '~'.
    QString strSshDir;
    QStringList &names;
    QStringList &skipped;

    // A pattern without a match gives an empty list, so an Include of a missing file is passed
    // over without a message.
    QStringList Expand(const QString &strPattern) const
    {
        QString strFull = strPattern;
        if (strFull == QLatin1String("~") || strFull.startsWith(QLatin1String("~/")))
            strFull = QFileInfo(strSshDir).path() + strFull.mid(1);
        else if (!QDir::isAbsolutePath(strFull))
            strFull = strSshDir + '/' + strFull;
        QStringList files;
        glob_t found{};
        if (::glob(QFile::encodeName(strFull).constData(), 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i)
                files << QFile::decodeName(found.gl_pathv[i]);
        }
        ::globfree(&found);
        return files;
    }

    // The top file is read at depth 0. Include lines are ignored at depth 16, which also ends a
    // file that includes itself.
    void Read(const QByteArray &text, int nDepth)
    {
        for (const QByteArray &line : text.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            // The keyword ends at a blank or '=', because ssh takes both forms: "Host = web" gives
            // the keyword "host" and, once the '=' is dropped below, the argument "web".
            const qsizetype nEnd = [&] {
                qsizetype i = 0;
                while (i < trimmed.size() && trimmed[i] != ' ' && trimmed[i] != '\t' &&
                       trimmed[i] != '=')
                    ++i;
                return i;
            }();
            const QByteArray keyword = trimmed.left(nEnd).toLower();
            QByteArray rest = trimmed.mid(nEnd).trimmed();
            if (rest.startsWith('='))
                rest = rest.mid(1).trimmed();
            const std::vector<std::string> aArgs = SplitConfigArgs(rest.toStdString());
            if (keyword == "host") {
                for (const std::string &strArg : aArgs)
                    AddPattern(QString::fromStdString(strArg));
            } else if (keyword == "include" && nDepth < kMaxDepth) {
                for (const std::string &strArg : aArgs) {
                    for (const QString &strFile : Expand(QString::fromStdString(strArg))) {
                        QFile file(strFile);
                        if (file.open(QIODevice::ReadOnly))
                            Read(file.readAll(), nDepth + 1);
                    }
                }
            }
        }
    }

    void AddPattern(const QString &strPattern)
    {
        // A name already listed keeps its first place; the comparison minds case, so "Web" and
        // "web" are two names.
        if (strPattern.isEmpty() || strPattern.startsWith('!') || strPattern.contains('*') ||
            strPattern.contains('?') || names.contains(strPattern))
            return;
        if (strPattern.startsWith('-')) {
            skipped << QStringLiteral("Host %1: a name that ssh would take for an option")
                           .arg(strPattern);
            return;
        }
        names << strPattern;
    }
};

} // namespace

bool ConcreteHostNames(const QString &strConfig, QStringList &names, QStringList &skipped,
                       QString *pstrError)
{
    QFile file(strConfig);
    if (!file.open(QIODevice::ReadOnly)) {
        if (pstrError)
            *pstrError = QStringLiteral("cannot read %1: %2").arg(strConfig, file.errorString());
        return false;
    }
    const QString strHome = QString::fromStdString(CUserConfigCopy::AccountHome());
    CLister lister{strHome + QStringLiteral("/.ssh"), names, skipped};
    lister.Read(file.readAll(), 0);
    return true;
}

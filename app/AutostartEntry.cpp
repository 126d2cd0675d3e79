/*
 * Writes, reads back and removes the desktop entry that starts the program at login. Write takes
 * its text from Contents, which applies two layers in a fixed order: QuoteArgument for each Exec
 * argument, then the doubled backslashes of a string value. TunnelFile reads the separate key
 * through UnescapeString, the inverse of EscapeString, so those two must change together. FilePath
 * is worked out afresh on each call and follows the environment.
 */
#include "app/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// The characters that the desktop entry rules allow in an Exec argument only
// inside double quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Inside double quotes these take a backslash before them.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// Tab and newline fall below 0x20 too, so an argument that holds one is refused rather than
// quoted.
bool HasControlCharacter(const QString &strArg)
{
    for (const QChar ch : strArg) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

namespace AutostartEntry {

QString FilePath()
{
    // An unset variable gives an empty string, which is not absolute either, so it also ends at
    // ~/.config.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    QString strConfig = QString::fromLocal8Bit(configHome);
    // The base directory rules: a relative value is ignored.
    if (!QDir::isAbsolutePath(strConfig))
        strConfig = QDir::homePath() + QStringLiteral("/.config");
    return strConfig + QStringLiteral("/autostart/velmora.desktop");
}

bool Exists()
{
    return QFileInfo::exists(FilePath());
}

QString QuoteArgument(const QString &strArg)
{
    // An empty result means refusal, and Contents relies on that; an empty argument therefore
    // counts as refused.
    if (strArg.isEmpty() || HasControlCharacter(strArg))
        return {};
    QString strOut;
    const bool bQuote =
        std::any_of(strArg.begin(), strArg.end(), [](QChar ch) { return kReserved.contains(ch); });
    for (const QChar ch : strArg) {
        // With a blank in it, /opt/my app/5%$x becomes "/opt/my app/5%%\$x", quotes included. The
        // percent sign is doubled with or without quotes, the backslash added only inside them.
        if (bQuote && kEscapedInQuotes.contains(ch))
            strOut += u'\\';
        // A lone percent sign would start a field code.
        if (ch == u'%')
            strOut += u'%';
        strOut += ch;
    }
    return bQuote ? u'"' + strOut + u'"' : strOut;
}

QString Contents(const QString &strProgram, const QString &strTunnelFile)
{
    QStringList aExec{QuoteArgument(strProgram), QStringLiteral("--minimized")};
    if (!strTunnelFile.isEmpty())
        aExec << QStringLiteral("--connect") << QuoteArgument(strTunnelFile);
    // A refused argument is the only way an empty item gets into the list, because an empty tunnel
    // file is not added at all.
    if (aExec.contains(QString()))
        return {};
    // The quoting is read after the escapes of a string value: each backslash of
    // the quoted line is written doubled.
    QString strExec = aExec.join(u' ');
    // This second layer turns the \$ of a quoted argument into \\$. It must follow the quoting, or
    // the backslashes added there would stay single.
    strExec.replace(u'\\', QStringLiteral("\\\\"));
    // The three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a path that contains %2 would be taken for a marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmora\n"
                          "Comment=Connects the SSH tunnels at login\n"
                          "Exec=%1\n"
                          "%2=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(strExec, QString::fromLatin1(kTunnelFileKey), EscapeString(strTunnelFile));
}

QString EscapeString(const QString &strValue)
{
    QString strOut;
    for (const QChar ch : strValue) {
        switch (ch.unicode()) {
        case u'\\':
            strOut += QStringLiteral("\\\\");
            break;
        // Every blank, so that none is lost to a reader that trims the value.
        case u' ':
            strOut += QStringLiteral("\\s");
            break;
        case u'\n':
            strOut += QStringLiteral("\\n");
            break;
        case u'\t':
            strOut += QStringLiteral("\\t");
            break;
        case u'\r':
            strOut += QStringLiteral("\\r");
            break;
        default:
            strOut += ch;
        }
    }
    return strOut;
}

// Reads left to right and takes a backslash together with the character after it. So the three
// characters \\s give a backslash and an s, where separate replacements could make a blank of the
// last two.
QString UnescapeString(const QString &strEscaped)
{
    QString strOut;
    for (qsizetype i = 0; i < strEscaped.size(); ++i) {
        const QChar ch = strEscaped[i];
        // A backslash at the very end has no partner and is kept.
        if (ch != u'\\' || i + 1 == strEscaped.size()) {
            strOut += ch;
            continue;
        }
        const QChar next = strEscaped[++i];
        switch (next.unicode()) {
        case u's':
            strOut += u' ';
            break;
        case u'n':
            strOut += u'\n';
            break;
        case u't':
            strOut += u'\t';
            break;
        case u'r':
            strOut += u'\r';
            break;
        case u'\\':
            strOut += u'\\';
            break;
        default:
            strOut += ch;
            strOut += next;
        }
    }
    return strOut;
}

// An empty string means that the entry names no file; nullopt means that the file could not be
// opened or holds no such key in its main group.
std::optional<QString> TunnelFile()
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString strKey = QString::fromLatin1(kTunnelFileKey);
    bool bInMainGroup = false;
    for (const QString &strLine : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (strLine.startsWith(u'[')) {
            // Keys of the same name in other groups do not count, so the flag is set anew at each
            // group header.
            bInMainGroup = strLine.trimmed() == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!bInMainGroup || !strLine.startsWith(strKey))
            continue;
        // Blanks around the equals sign do not count.
        const QString strRest = strLine.mid(strKey.size()).trimmed();
        // A longer key that merely begins with this one leaves something other than an equals sign
        // here and is passed over. Trimming cannot cost the path a blank, as EscapeString wrote it
        // as \s.
        if (strRest.startsWith(u'='))
            return UnescapeString(strRest.mid(1).trimmed());
    }
    return std::nullopt;
}

// pError must point to a string; it is set only on failure.
bool Write(const QString &strProgram, const QString &strTunnelFile, QString *pError)
{
    const QString strContents = Contents(strProgram, strTunnelFile);
    if (strContents.isEmpty()) {
        *pError = QStringLiteral("The path cannot be written in a desktop entry.");
        return false;
    }
    const QString strPath = FilePath();
    if (!QDir().mkpath(QFileInfo(strPath).path())) {
        *pError = QStringLiteral("Cannot create the folder %1.").arg(QFileInfo(strPath).path());
        return false;
    }
    // QSaveFile collects the text in a temporary file and replaces the entry at commit(). A return
    // before that leaves an existing entry as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(strContents.toUtf8()) < 0 ||
        !file.commit()) {
        *pError = file.errorString();
        return false;
    }
    return true;
}

bool Remove()
{
    const QString strPath = FilePath();
    return !QFileInfo::exists(strPath) || QFile::remove(strPath);
}

} // namespace AutostartEntry

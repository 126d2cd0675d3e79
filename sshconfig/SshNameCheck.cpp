/*
 * Judges whether a name can be given to ssh as one plain word, and writes any name in a form fit
 * for a message.
 */
#include "sshconfig/SshNameCheck.h"

QString WhyUnsafeName(const QString &strName, bool bHost)
{
    if (strName.isEmpty())
        return QStringLiteral("it is empty");
    if (strName.startsWith('-'))
        return QStringLiteral("it starts with '-'");
    const QString strBad =
        bHost ? QStringLiteral("\"'\\*?!,%#=@:") : QStringLiteral("\"'\\*?!,%#=");
    // The first offending character decides the reason.
    for (const QChar c : strName) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("it holds a blank or a control character");
        // ssh reads bytes; a name beyond ASCII depends on the encoding it is written in.
        if (c.unicode() > 0x7f)
            return QStringLiteral("it holds a character beyond ASCII");
        if (strBad.contains(c))
            return QStringLiteral("it holds '%1'").arg(c);
    }
    return {};
}

QString PrintableName(const QString &strName)
{
    QString strOut = QStringLiteral("\"");
    for (const QChar c : strName) {
        // The backslash is itself written as \x{5c}, so an escape in the output cannot be confused
        // with the same characters in the name.
        if (c == '"')
            strOut += QStringLiteral("\\\"");
        else if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == '\\')
            strOut += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
        else
            strOut += c;
    }
    return strOut + '"';
}

#include "sshconfig/SshConfigSummary.h"

namespace {

// The names come from a file of the user's: no control character reaches a console.
QString Visible(const QString &strLine)
{
    QString strOut;
    for (const QChar c : strLine) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            strOut += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
        else
            strOut += c;
    }
    return strOut;
}

} // namespace

QStringList CSshConfigSummary::Lines() const
{
    QStringList lines;
    for (const QString &strLine : imported)
        lines << QStringLiteral("imported: ") + Visible(strLine);
    for (const QString &strLine : skipped)
        lines << QStringLiteral("skipped: ") + Visible(strLine);
    lines << QStringLiteral("%1 imported, %2 skipped").arg(imported.size()).arg(skipped.size());
    return lines;
}

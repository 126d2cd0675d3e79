/*
 * Turns a server entry and its children into ssh configuration text and stores such text in a
 * temporary file. BuildConfigText has FindUnsafeConfigField check the values first, because they
 * are then joined into lines without quoting; a new value put on a line needs its check there too.
 * WriteConfigFile does not look at the text, so a caller has to deal with an empty result before
 * calling it. Refusals come back as console lines, failures to write through errno.
 */
#include "engine/ClientConfig.h"

#include "platform/OpenFileLimit.h"
#include "platform/RuntimePaths.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shows a refused value on one console line: control characters become \xNN.
QString Printable(const QString &strValue)
{
    QString strOut;
    for (QChar ch : strValue) {
        if (ch.category() == QChar::Other_Control)
            strOut += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            strOut += ch;
    }
    return strOut;
}

std::optional<QString> CheckField(const char *pszField, const QString &strValue, ConfigName kind)
{
    if (IsSafeConfigValue(strValue, kind))
        return std::nullopt;
    // Emptiness is told apart first, as the list of refused characters would not explain it.
    const QString strReason =
        strValue.isEmpty() ? QStringLiteral("it is empty")
        : kind == ConfigName::Host
            ? QStringLiteral("control characters, blanks, '#', '\"', \"'\", '\\', '$', '%', '@' "
                             "and a leading '-' or '=' cannot be passed to the ssh client")
            : QStringLiteral("control characters, blanks, '#', '\"', \"'\", '\\', '$', '%' and "
                             "a leading '-' or '=' cannot be passed to the ssh client");
    return QStringLiteral("Refused %1 \"%2\": %3\r\n")
        .arg(QLatin1String(pszField), Printable(strValue), strReason);
}

// Local and remote forwards read "LocalForward 8080 db:5432", or "*:8080" for the listening side
// when bLocalhostOnly is not set. An unknown type adds no line. Only the host is free text here,
// which is why it is the field checked for children.
QString ForwardLine(const _TUNDATA *pChild)
{
    const uint32_t nListen = pChild->nTunnelPort.load();
    const QString strAll = pChild->bLocalhostOnly ? QString() : QStringLiteral("*:");
    const QString strTarget =
        pChild->strHost + u':' + QString::number(pChild->nPort) + QStringLiteral("\r\n");
    switch (pChild->nTunnelType) {
    case FWD_LOCAL:
        return QStringLiteral("LocalForward ") + strAll + QString::number(nListen) + u' ' +
               strTarget;
    case FWD_REMOTE:
        return QStringLiteral("RemoteForward ") + strAll + QString::number(nListen) + u' ' +
               strTarget;
    case FWD_DYNAMIC:
        return QStringLiteral("DynamicForward ") + QString::number(nListen) +
               QStringLiteral(" \r\n");
    default:
        return {};
    }
}

// write() may take only part of the data or be interrupted by a signal; the loop goes on with the
// rest, and on a real error leaves errno for the caller.
bool WriteAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype nLeft = data.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(nLeft));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        nLeft -= n;
    }
    return true;
}

} // namespace

bool IsSafeConfigValue(const QString &strValue, ConfigName kind)
{
    if (strValue.isEmpty() || strValue.startsWith(u'-') || strValue.startsWith(u'='))
        return false;
    const QStringView strRefused =
        kind == ConfigName::Host ? QStringView(u"#\"'\\$%@") : QStringView(u"#\"'\\$%");
    for (QChar ch : strValue) {
        // isSpace() also catches blanks outside ASCII, such as the no-break space.
        if (ch.category() == QChar::Other_Control || ch.isSpace() || strRefused.contains(ch))
            return false;
    }
    return true;
}

bool IsSafeForwardHost(const QString &strHost)
{
    if (!IsSafeConfigValue(strHost, ConfigName::Host))
        return false;
    // ssh splits a destination at its colons: only an IPv6 literal in brackets
    // keeps them, where "::1" or "a:1" would change the forward's ports.
    if (!strHost.contains(u':'))
        return true;
    if (!strHost.startsWith(u'[') || !strHost.endsWith(u']'))
        return false;
    in6_addr address;
    // "[::1]" is parsed as "::1" without its brackets. inet_pton decides alone whether the rest is
    // an address, so "[a:1]" is refused.
    const QByteArray literal = strHost.mid(1, strHost.size() - 2).toLatin1();
    return !literal.isEmpty() && ::inet_pton(AF_INET6, literal.constData(), &address) == 1;
}

std::optional<QString> FindUnsafeConfigField(const _TUNDATA *pEntry)
{
    if (auto err = CheckField("user name", pEntry->strUser, ConfigName::User))
        return err;
    if (auto err = CheckField("host name", pEntry->strHost, ConfigName::Host))
        return err;
    for (const _TUNDATA *pChild : pEntry->aChildren) {
        // A dynamic forward has no fixed destination, so its host never reaches the configuration
        // and is not checked.
        const bool bHasHost = pChild->nTunnelType == FWD_LOCAL || pChild->nTunnelType == FWD_REMOTE;
        if (!bHasHost)
            continue;
        if (auto err = CheckField("forward host name", pChild->strHost, ConfigName::Host))
            return err;
        // Comes after the general check, so that this message is given only for a misplaced colon.
        if (!IsSafeForwardHost(pChild->strHost))
            return QStringLiteral("Refused forward host name \"%1\": a ':' stands only in an IPv6 "
                                  "address in brackets, such as [2001:db8::1]\r\n")
                .arg(Printable(pChild->strHost));
    }
    return std::nullopt;
}

// Brackets of an IPv6 literal are taken off first so that they are not doubled: "[::1]" gives
// "::1" on port 22 and "[::1]:2222" on port 2222.
QString HostKeyAlias(const QString &strHost, uint32_t nPort)
{
    // As known_hosts names a host: a bare name on port 22, else "[name]:port".
    const QString strName = strHost.startsWith(u'[') && strHost.endsWith(u']')
                                ? strHost.mid(1, strHost.size() - 2)
                                : strHost;
    if (nPort == 22)
        return strName;
    return QStringLiteral("[%1]:%2").arg(strName).arg(nPort);
}

QString BuildConfigText(const _TUNDATA *pEntry, const QString &strPipeName, QString *pstrError)
{
    // Must stay ahead of any joining: a line break inside a value would otherwise start a
    // configuration line of its own.
    if (auto err = FindUnsafeConfigField(pEntry)) {
        if (pstrError)
            *pstrError = *err;
        return {};
    }
    const bool bChained = pEntry->nType == TUN_CHAINED;
    QString strText = QStringLiteral("Host *\r\n"
                                     "Protocol 2\r\n"
                                     "nohostauthenticationforlocalhost yes\r\n");
    // The socket lies in a private folder that was checked just now: a folder
    // another user could reach would let them learn the forwards.
    const QString strReportPath = RuntimePaths::ReportSocketPath(strPipeName);
    if (strReportPath.isEmpty()) {
        if (pstrError)
            *pstrError = QStringLiteral("Cannot make a private folder for the port reports: %1\r\n")
                             .arg(OpenFileErrorText(errno));
        return {};
    }
    strText +=
        QStringLiteral("TxLocalForwardPortOnPipeName ") + strReportPath + QStringLiteral("\r\n");
    strText += QStringLiteral("\r\nHost SSH_") + pEntry->strHost + QStringLiteral("\r\n");
    strText += QStringLiteral("HostName ") +
               (bChained ? QStringLiteral("localhost") : pEntry->strHost) + QStringLiteral("\r\n");
    // "%d": the port prints signed, as the client reads it.
    const uint32_t nPort = bChained ? pEntry->nTunnelPort.load() : pEntry->nPort;
    strText += QStringLiteral("Port ") + QString::number(static_cast<int32_t>(nPort)) +
               QStringLiteral("\r\n");
    strText += QStringLiteral("User ") + pEntry->strUser + QStringLiteral("\r\n");
    // A chained server is reached through localhost, where the client would take
    // any host key: its key is checked under its own name and port instead, so
    // that nothing else listening there gets its login.
    if (bChained)
        strText += QStringLiteral("HostKeyAlias ") + HostKeyAlias(pEntry->strHost, pEntry->nPort) +
                   QStringLiteral("\r\n");
    // Follows the Host line, so the forwards belong to this server's section. Chained servers
    // among the children get a line as well, by their nTunnelType.
    for (const _TUNDATA *pChild : pEntry->aChildren)
        strText += ForwardLine(pChild);
    return strText;
}

bool WriteConfigFile(const QString &strText, QString &strPath)
{
    QByteArray nameTemplate =
        (RuntimePaths::TempDir() + QStringLiteral("/cfgXXXXXX.tmp")).toLocal8Bit();
    // Replaces the XXXXXX in the buffer itself, which is why the buffer holds the real path
    // afterwards; 4 is the length of ".tmp", which is kept.
    const int fd = ::mkstemps(nameTemplate.data(), 4); // mode 0600
    if (fd < 0)
        return false;
    const bool bWritten = WriteAll(fd, strText.toLocal8Bit());
    // Saved at once, because close() may overwrite the reason of a failed write.
    const int nWriteErrno = errno;
    // Closes the descriptor after a failed write too, and counts an error from close() as a
    // failure, since some file systems report a lost write only then.
    const bool bClosed = ::close(fd) == 0;
    if (!bWritten || !bClosed) {
        const int nErrno = bWritten ? errno : nWriteErrno;
        ::unlink(nameTemplate.constData());
        // Set again after unlink(), which may have changed it.
        errno = nErrno;
        return false;
    }
    // From here on the file is the caller's to remove.
    strPath = QString::fromLocal8Bit(nameTemplate);
    return true;
}

// Threat model: the user, host and forward host names that reach the ssh client's
// configuration come from tunnel files, and tunnel files come from anywhere a user
// keeps or receives files. A value must never add a line or an argument to the
// configuration: the text is either refused as a whole (empty, with one console
// line saying why) or it holds exactly the lines the entry asks for, each with
// exactly its keyword and values as ssh splits them (blanks, quotes, backslash
// escapes, the '=' after the keyword). No value may be empty or hold a quote or a
// backslash, and no host name an '@', which would move the alias out of its Host
// section. A chained server's host key is checked under its own name and port
// (HostKeyAlias). The adapter's rewrite for stock OpenSSH must keep that shape too: the
// same lines, minus the report line, with LF line ends.
//
// Input: an entry (server or chained server) with up to eight children; every
// field comes from the bytes, names as arbitrary UTF-16 so that control and
// separator characters of every plane are reached.
#include "engine/ClientConfig.h"
#include "model/TunData.h"
#include "platform/RuntimePaths.h"
#include "sshclient/ConfigRewrite.h"

#include <QString>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const QString kPipeName = QStringLiteral("Velmora_1_2");
constexpr uint16_t kFirstChosenPort = 40001;

QString ConsumeName(FuzzedDataProvider &input)
{
    const size_t nUnits = input.ConsumeIntegralInRange<size_t>(0, 24);
    QString str;
    for (size_t i = 0; i < nUnits && input.remaining_bytes() > 0; ++i) {
        // Mostly printable ASCII, so that accepted texts are common; sometimes any unit.
        if (input.ConsumeBool())
            str += QChar(input.ConsumeIntegral<uint16_t>());
        else
            str += QChar(input.ConsumeIntegralInRange<char16_t>(0x20, 0x7e));
    }
    return str;
}

void Check(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}

bool IsBlank(QChar ch)
{
    return ch == u' ' || ch == u'\t';
}

// How ssh reads a line: the keyword ends at a blank or '=', and one '=' among
// the blanks after it is a separator too. The values are split on blanks; a
// word starting with '#' ends the line; single and double quotes group and are
// removed; a backslash escapes a backslash or a quote, and outside quotes a
// blank. A line with an unbalanced quote is an error (nothing).
std::optional<QStringList> Words(QString strLine)
{
    while (!strLine.isEmpty() && (IsBlank(strLine.back()) || strLine.back() == u'\r' ||
                                  strLine.back() == u'\n' || strLine.back() == u'\f'))
        strLine.chop(1);
    qsizetype i = 0;
    const qsizetype n = strLine.size();
    while (i < n && IsBlank(strLine[i]))
        ++i;
    if (i == n || strLine[i] == u'#')
        return QStringList();

    QStringList words;
    QString strKeyword;
    while (i < n && !IsBlank(strLine[i]) && strLine[i] != u'=')
        strKeyword += strLine[i++];
    words << strKeyword;
    const bool bEquals = i < n && strLine[i] == u'=';
    if (i < n)
        ++i;
    while (i < n && IsBlank(strLine[i]))
        ++i;
    if (!bEquals && i < n && strLine[i] == u'=') {
        ++i;
        while (i < n && IsBlank(strLine[i]))
            ++i;
    }

    while (i < n) {
        if (IsBlank(strLine[i])) {
            ++i;
            continue;
        }
        if (strLine[i] == u'#')
            break;
        QString strWord;
        QChar quote;
        for (; i < n; ++i) {
            const QChar ch = strLine[i];
            const QChar next = i + 1 < n ? strLine[i + 1] : QChar();
            if (ch == u'\\') {
                if (next == u'\'' || next == u'"' || next == u'\\' ||
                    (quote.isNull() && next == u' '))
                    ++i;
                strWord += strLine[i];
            } else if (quote.isNull() && IsBlank(ch)) {
                break;
            } else if (quote.isNull() && (ch == u'"' || ch == u'\'')) {
                quote = ch;
            } else if (!quote.isNull() && ch == quote) {
                quote = QChar();
            } else {
                strWord += ch;
            }
        }
        if (!quote.isNull())
            return std::nullopt;
        words << strWord;
    }
    return words;
}

QStringList ExpectedForward(const _TUNDATA &child)
{
    const QString strListen = QString::number(child.nTunnelPort.load());
    const QString strTarget = child.strHost + u':' + QString::number(child.nPort);
    const QString strAll = child.bLocalhostOnly ? QString() : QStringLiteral("*:");
    switch (child.nTunnelType) {
    case FWD_LOCAL:
        return {QStringLiteral("LocalForward"), strAll + strListen, strTarget};
    case FWD_REMOTE:
        return {QStringLiteral("RemoteForward"), strAll + strListen, strTarget};
    case FWD_DYNAMIC:
        return {QStringLiteral("DynamicForward"), strListen};
    default:
        return {};
    }
}

std::vector<QStringList> ExpectedLines(const _TUNDATA &entry)
{
    const bool bChained = entry.nType == TUN_CHAINED;
    const uint32_t nPort = bChained ? entry.nTunnelPort.load() : entry.nPort;
    std::vector<QStringList> lines = {
        {QStringLiteral("Host"), QStringLiteral("*")},
        {QStringLiteral("Protocol"), QStringLiteral("2")},
        {QStringLiteral("nohostauthenticationforlocalhost"), QStringLiteral("yes")},
        {QStringLiteral("TxLocalForwardPortOnPipeName"), RuntimePaths::ReportSocketPath(kPipeName)},
        {},
        {QStringLiteral("Host"), QStringLiteral("SSH_") + entry.strHost},
        {QStringLiteral("HostName"), bChained ? QStringLiteral("localhost") : entry.strHost},
        {QStringLiteral("Port"), QString::number(static_cast<int32_t>(nPort))},
        {QStringLiteral("User"), entry.strUser},
    };
    if (bChained)
        lines.push_back({QStringLiteral("HostKeyAlias"), HostKeyAlias(entry.strHost, entry.nPort)});
    for (const _TUNDATA *pChild : entry.aChildren) {
        QStringList forward = ExpectedForward(*pChild);
        if (!forward.isEmpty())
            lines.push_back(forward);
    }
    return lines;
}

// The entry's names as ssh gets them: none is empty, none holds a quote or a
// backslash, and no host name holds '@' (the alias "SSH_a@b" is user "SSH_a" at
// host "b" to ssh, outside the entry's Host section).
void CheckNames(const QStringList &lines)
{
    constexpr qsizetype kHostLine = 5;
    for (qsizetype i = kHostLine; i < lines.size(); ++i) {
        Check(!lines[i].contains(u'\'') && !lines[i].contains(u'"') && !lines[i].contains(u'\\'));
        const QStringList words = Words(lines[i]).value_or(QStringList());
        Check(words.size() >= 2);
        for (qsizetype j = 1; j < words.size(); ++j)
            Check(!words[j].isEmpty());
        const QString &strKeyword = words[0];
        if (strKeyword == QStringLiteral("Host")) {
            Check(words[1].size() > 4 && !words[1].contains(u'@'));
        } else if (strKeyword == QStringLiteral("HostName")) {
            Check(!words[1].contains(u'@'));
        } else if (strKeyword == QStringLiteral("LocalForward") ||
                   strKeyword == QStringLiteral("RemoteForward")) {
            const QString strTargetHost = words[2].section(u':', 0, -2);
            Check(!strTargetHost.isEmpty() && !strTargetHost.contains(u'@'));
        }
    }
}

void CheckRefusal(const QString &strText, const QString &strError)
{
    Check(strText.isEmpty());
    Check(strError.startsWith(QStringLiteral("Refused ")));
    // One console line: the only line break is the one that ends it.
    Check(strError.endsWith(QStringLiteral("\r\n")));
    const QString strBody = strError.chopped(2);
    Check(!strBody.contains(u'\r') && !strBody.contains(u'\n'));
}

void CheckRewrite(const QString &strText, const _TUNDATA &entry, size_t nLines)
{
    // The adapter chooses the port of every local and dynamic forward saved with 0.
    size_t nZeroPorts = 0;
    for (const _TUNDATA *pChild : entry.aChildren) {
        const bool bChosen = pChild->nTunnelType == FWD_LOCAL || pChild->nTunnelType == FWD_DYNAMIC;
        nZeroPorts += bChosen && pChild->nTunnelPort.load() == 0;
    }

    const std::string text = strText.toStdString();
    // Hands out a new port on every call, as a system with free ports would.
    uint16_t nNext = kFirstChosenPort;
    const CRewrittenConfig rewritten = RewriteConfig(text, [&](const std::string &) {
        return CFreePort{nNext++, kFamilyV4};
    });
    Check(rewritten.strReportPath == RuntimePaths::ReportSocketPath(kPipeName).toStdString());
    Check(rewritten.aForwards.size() == nZeroPorts);
    Check(rewritten.strText.find('\r') == std::string::npos);
    const size_t nRewrittenLines =
        static_cast<size_t>(std::count(rewritten.strText.begin(), rewritten.strText.end(), '\n'));
    Check(nRewrittenLines == nLines - 1);
}

// The report socket's folder is made when the configuration names it: the
// runs make it in a folder of their own, not in the user's run-time folder.
char g_szRuntime[] = "/tmp/config_fuzz-XXXXXX";

void RemoveRuntime()
{
    const std::string strVelmora = std::string(g_szRuntime) + "/velmora";
    ::rmdir(strVelmora.c_str());
    ::rmdir(g_szRuntime);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (::mkdtemp(g_szRuntime)) {
        ::setenv("XDG_RUNTIME_DIR", g_szRuntime, 1);
        std::atexit(RemoveRuntime);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    _TUNDATA entry;
    entry.nType = input.ConsumeBool() ? TUN_SERVER : TUN_CHAINED;
    entry.strUser = ConsumeName(input);
    entry.strHost = ConsumeName(input);
    entry.nPort = input.ConsumeIntegral<uint32_t>();
    entry.nTunnelPort = input.ConsumeIntegral<uint32_t>();

    std::vector<std::unique_ptr<_TUNDATA>> children;
    const size_t nChildren = input.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < nChildren; ++i) {
        auto child = std::make_unique<_TUNDATA>();
        child->nType = input.ConsumeBool() ? TUN_TUNNEL : TUN_CHAINED;
        child->nTunnelType = input.ConsumeIntegralInRange<int32_t>(-1, 3);
        child->bLocalhostOnly = input.ConsumeBool();
        child->nPort = input.ConsumeIntegral<uint32_t>();
        child->nTunnelPort = input.ConsumeBool() ? 0 : input.ConsumeIntegral<uint32_t>();
        child->strHost = ConsumeName(input);
        child->pParent = &entry;
        entry.aChildren.push_back(child.get());
        children.push_back(std::move(child));
    }

    QString strError;
    const QString strText = BuildConfigText(&entry, kPipeName, &strError);
    if (!strError.isEmpty()) {
        CheckRefusal(strText, strError);
        return 0;
    }

    Check(strText.endsWith(QStringLiteral("\r\n")));
    QStringList lines = strText.split(QStringLiteral("\r\n"));
    lines.removeLast(); // after the last line end
    const std::vector<QStringList> expected = ExpectedLines(entry);
    Check(static_cast<size_t>(lines.size()) == expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // ssh ends lines at LF alone; a CR in the middle would still split words.
        Check(!lines[i].contains(u'\n') && !lines[i].contains(u'\r'));
        Check(Words(lines[i]) == expected[static_cast<size_t>(i)]);
    }
    CheckNames(lines);
    CheckRewrite(strText, entry, expected.size());
    return 0;
}

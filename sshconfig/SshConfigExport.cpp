/*
 * Turns the tunnel tree into the text of an OpenSSH configuration. ExportSshConfig writes the
 * heading and calls CExport::Server for the servers, which adds one Host block with its forward
 * lines and then calls itself for the chained servers below. One CExport serves the whole tree,
 * because the aliases already used must be known to all blocks. Refusals are collected along the
 * way and do not stop the walk, so one run reports the problems of several entries.
 */
#include "sshconfig/SshConfigExport.h"

#include "model/TunModel.h"
#include "sshconfig/SshNameCheck.h"

#include <QSet>

namespace {

class CExport
{
public:
    CExport(QString &text, QStringList &refused) : m_text(text), m_refused(refused) {}

    void Server(const _TUNDATA *pEntry, const QString &strParentAlias);

private:
    QString Alias(const QString &strHost);
    QString ForwardLine(const _TUNDATA *pTunnel, const QString &strServer);

    QString &m_text;
    QStringList &m_refused;
    // Aliases given out so far, in lower case.
    QSet<QString> m_aliases;
};

// Tries the plain name, then "-2", "-3" and so on until one is free. With hosts web-2, web and web
// in this order, the third finds "web" and "web-2" taken and becomes "web-3".
QString CExport::Alias(const QString &strHost)
{
    QString strAlias = strHost;
    for (int n = 2; m_aliases.contains(strAlias.toLower()); ++n)
        strAlias = strHost + '-' + QString::number(n);
    m_aliases.insert(strAlias.toLower()); // ssh matches host names without regard to case
    return strAlias;
}

// Gives the forward line without indent or line end, or an empty string after adding the reason to
// m_refused.
QString CExport::ForwardLine(const _TUNDATA *pTunnel, const QString &strServer)
{
    const QString strText = PrintableName(CTunModel::GetText(pTunnel));
    // Returns an empty string so that "return refuse(...)" both records the reason and ends the
    // method.
    const auto refuse = [&](const QString &strWhy) {
        m_refused << QStringLiteral("tunnel %1 on %2: %3").arg(strText, strServer, strWhy);
        return QString();
    };
    const uint32_t nListen = pTunnel->nTunnelPort.load();
    const bool bAutoPort = pTunnel->GetState(TUNF_AUTOPORT) != 0;
    switch (pTunnel->nTunnelType) {
    case FWD_DYNAMIC:
        if (nListen == 0 || bAutoPort)
            return refuse(
                QStringLiteral("Velmora chooses its port when it connects; ssh needs a fixed one"));
        // Velmora's dynamic forwards listen on the loopback interface only.
        return QStringLiteral("DynamicForward localhost:%1").arg(nListen);
    case FWD_LOCAL:
    case FWD_REMOTE: {
        const bool bLocal = pTunnel->nTunnelType == FWD_LOCAL;
        // Only a local forward is refused for port 0. A remote one may keep it, since ssh then
        // lets the server choose the listening port.
        if (bLocal && (nListen == 0 || bAutoPort))
            return refuse(
                QStringLiteral("Velmora chooses its port when it connects; ssh needs a fixed one"));
        if (const QString strWhy = WhyUnsafeName(pTunnel->strHost, true); !strWhy.isEmpty())
            return refuse(QStringLiteral("the destination %1 is not written: %2")
                              .arg(PrintableName(pTunnel->strHost), strWhy));
        if (pTunnel->nPort == 0 || pTunnel->nPort > 65535 || nListen > 65535)
            return refuse(QStringLiteral("a port outside 1 to 65535"));
        // The bind address is written out, so that no GatewayPorts setting
        // changes where the forward listens.
        const QString strListen =
            pTunnel->bLocalhostOnly
                ? (bLocal ? QStringLiteral("localhost:%1").arg(nListen) : QString::number(nListen))
                : QStringLiteral("*:%1").arg(nListen);
        // A local forward from 8080 to db port 5432 gives "LocalForward localhost:8080 db:5432",
        // or "*:8080" when it is not limited to localhost. The remote one limited to localhost has
        // the bare port: "RemoteForward 8080 db:5432".
        return QStringLiteral("%1 %2 %3:%4")
            .arg(bLocal ? QStringLiteral("LocalForward") : QStringLiteral("RemoteForward"),
                 strListen, pTunnel->strHost)
            .arg(pTunnel->nPort);
    }
    default:
        return refuse(QStringLiteral("not a forward type"));
    }
}

// Writes one server and everything below it. strParentAlias is empty for a server reached
// directly. User, host and port are checked in this order and only the first problem is reported.
void CExport::Server(const _TUNDATA *pEntry, const QString &strParentAlias)
{
    const QString strText = PrintableName(CTunModel::GetText(pEntry));
    QString strWhy = WhyUnsafeName(pEntry->strUser, false);
    if (!strWhy.isEmpty())
        strWhy = QStringLiteral("the user name is not written: ") + strWhy;
    else if (const QString strHostWhy = WhyUnsafeName(pEntry->strHost, true); !strHostWhy.isEmpty())
        strWhy = QStringLiteral("the host name is not written: ") + strHostWhy;
    else if (pEntry->strHost.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        // The blocks of its chained servers would say "ProxyJump none", which ssh
        // reads (in any case) as no jump host: they would be reached directly.
        strWhy = QStringLiteral("the host name is not written: ssh reads \"none\" as no jump host");
    else if (pEntry->nPort == 0 || pEntry->nPort > 65535)
        strWhy = QStringLiteral("a port outside 1 to 65535");
    // Leaving here skips the children too: without this block a chained server would have no
    // ProxyJump target. No alias has been taken yet, so a refused entry does not use up a name.
    if (!strWhy.isEmpty()) {
        m_refused << QStringLiteral("%1 %2: %3; its tunnels and chained servers go with it")
                         .arg(pEntry->nType == TUN_SERVER ? QStringLiteral("server")
                                                          : QStringLiteral("chained server"),
                              strText, strWhy);
        return;
    }
    const QString strAlias = Alias(pEntry->strHost);
    QString strBlock = QStringLiteral("\nHost %1\n  HostName %2\n  Port %3\n  User %4\n")
                           .arg(strAlias, pEntry->strHost)
                           .arg(pEntry->nPort)
                           .arg(pEntry->strUser);
    // The parent's alias is used, not its host name, so that ssh finds the parent's block with its
    // port and user. That block may hold a ProxyJump of its own, which is how longer chains work.
    if (!strParentAlias.isEmpty())
        strBlock += QStringLiteral("  ProxyJump %1\n").arg(strParentAlias);
    // The children are walked twice because ssh counts lines as part of the last Host line above
    // them. The tunnels must be in this block, and the block in m_text, before a chained server
    // starts its own.
    const std::vector<_TUNDATA *> aChildren = CTunModel::Children(pEntry);
    for (const _TUNDATA *pChild : aChildren) {
        if (pChild->nType != TUN_TUNNEL)
            continue;
        // An empty line means the tunnel was refused and already noted; the server and its other
        // tunnels are still written.
        if (const QString strLine = ForwardLine(pChild, strText); !strLine.isEmpty())
            strBlock += QStringLiteral("  ") + strLine + '\n';
    }
    m_text += strBlock;
    for (const _TUNDATA *pChild : aChildren) {
        if (pChild->nType == TUN_CHAINED)
            Server(pChild, strAlias);
    }
}

} // namespace

bool ExportSshConfig(const CTunModel &model, QString &text, QStringList &refused)
{
    // Both results are replaced, so nothing from an earlier call remains. A model without a root
    // gives just this heading and true.
    text =
        QStringLiteral("# OpenSSH configuration written by Velmora: `ssh -N <Host>` opens the\n"
                       "# tunnels of that server; a chained server is reached with ProxyJump.\n");
    refused.clear();
    CExport exporter(text, refused);
    if (model.m_pRoot) {
        // Servers are looked for two levels below the root; the chained ones are left to the
        // recursion in Server.
        for (const _TUNDATA *pInternet : CTunModel::Children(model.m_pRoot)) {
            for (const _TUNDATA *pServer : CTunModel::Children(pInternet)) {
                if (pServer->nType == TUN_SERVER)
                    exporter.Server(pServer, {});
            }
        }
    }
    return refused.isEmpty();
}

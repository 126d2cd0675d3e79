/*
 * Builds tunnel entries from an ssh configuration by letting ssh itself resolve the hosts.
 * ConcreteHostNames supplies the names, CImport::Plan runs ssh -G for them and their jump hosts
 * and stores the outcome as CPlanned records, and Build turns these into servers, chained servers
 * and tunnels. Plan does not touch the model, so when ssh refuses the file the model stays as it
 * was. A host or forward that cannot be used is noted in the summary and left out, while the
 * others go on.
 */
#include "sshconfig/SshConfigImport.h"

#include "model/TunModel.h"
#include "sshclient/UserConfigCopy.h"
#include "sshconfig/ConfigHostNames.h"
#include "sshconfig/SshGOutput.h"
#include "sshconfig/SshGRunner.h"
#include "sshconfig/SshNameCheck.h"

#include <set>

namespace {

// A name ssh -G is given for a file without a concrete host: it only checks
// that ssh accepts the file.
const QString kCheckName = QStringLiteral("velmora-import-check");
// Jump hosts that reach their own jump hosts, and so on, at most this deep.
constexpr int kMaxJumpDepth = 8;

// One stop on the way to a host. It becomes a server when it is first in its chain and a chained
// server otherwise.
struct CNode
{
    QString strUser;
    QString strHost;
    uint32_t nPort = 22;
};

// One host of the file, resolved: the chain from the first jump host to the
// host itself, and the host's forwards.
struct CPlanned
{
    // The name from the Host line, used for the summary only; the entries are built from the
    // resolved values in aChain.
    QString strName;
    std::vector<CNode> aChain;
    std::vector<CSshGForward> aForwards;
};

CNode NodeOf(const CSshGHost &host)
{
    return {QString::fromStdString(host.strUser), QString::fromStdString(host.strHostName),
            host.nPort};
}

// Gives the reason why a node cannot be used, or an empty string when it can. The user name is
// looked at first, and one reason is enough.
QString UnsafeNode(const CNode &node)
{
    if (const QString strWhy = WhyUnsafeName(node.strUser, false); !strWhy.isEmpty())
        return QStringLiteral("the user name %1 cannot be used: %2")
            .arg(PrintableName(node.strUser), strWhy);
    if (const QString strWhy = WhyUnsafeName(node.strHost, true); !strWhy.isEmpty())
        return QStringLiteral("the host name %1 cannot be used: %2")
            .arg(PrintableName(node.strHost), strWhy);
    return {};
}

// Used once per import, Plan before Build: Build works only from what Plan stored in m_aPlanned.
class CImport
{
public:
    CImport(const QString &strConfig, CSshConfigSummary &summary)
        : m_runner(strConfig), m_strConfig(strConfig), m_summary(summary)
    {
    }

    // Resolves every host; false when ssh refuses the file.
    bool Plan(const QStringList &names, QString *pstrError);
    void Build(CTunModel &model);

private:
    bool Resolve(const QString &strName, const QStringList &options, CSshGHost &host,
                 QString *pstrError);
    bool PlanHost(const QString &strName, QString *pstrError);
    // There are two ways to fail: false means that ssh refused and the whole import ends, while
    // bSkip with a true result drops just the host being planned.
    bool AddHop(const CJumpHop &hop, bool bFirst, const QString &strPrefix, int nDepth,
                std::vector<CNode> &aChain, bool &bSkip, QString *pstrError);
    _TUNDATA *Entry(CTunModel &model, _TUNDATA *pParent, int32_t nType, const CNode &node,
                    const QString &strName);

    CSshGRunner m_runner;
    QString m_strConfig;
    CSshConfigSummary &m_summary;
    std::vector<CPlanned> m_aPlanned;
    // The entries this import added. Only these are reused for later hosts, so what was in the
    // model before is neither merged with nor given new children, apart from the Internet node.
    std::set<const _TUNDATA *> m_made;
};

// Runs ssh -G for one name and parses its output. host is assigned only on success, and the error
// names both the file and the host.
bool CImport::Resolve(const QString &strName, const QStringList &options, CSshGHost &host,
                      QString *pstrError)
{
    QByteArray output;
    QString strError;
    if (!m_runner.Resolve(strName, options, output, &strError)) {
        if (pstrError)
            *pstrError = QStringLiteral("ssh -G refused %1 (host %2): %3")
                             .arg(m_strConfig, strName, strError);
        return false;
    }
    host = ParseSshGOutput(std::string_view(output.constData(), size_t(output.size())));
    return true;
}

// Adds a jump host, after the hosts that lead to it: ssh follows the first
// hop's own ProxyJump (the later hops get theirs on its command line, -J).
bool CImport::AddHop(const CJumpHop &hop, bool bFirst, const QString &strPrefix, int nDepth,
                     std::vector<CNode> &aChain, bool &bSkip, QString *pstrError)
{
    const QString strHop = QString::fromStdString(hop.strHost);
    // Checked before Resolve, because the name goes on ssh's command line.
    if (strHop.startsWith('-')) {
        m_summary.skipped << strPrefix +
                                 QStringLiteral("the jump host %1 would be taken for an option")
                                     .arg(PrintableName(strHop));
        bSkip = true;
        return true;
    }
    // A user or port written in the jump itself is passed as an option, so that it wins over the
    // configuration's value for that host. What the jump leaves out is resolved from the
    // configuration.
    QStringList options;
    if (!hop.strUser.empty())
        options << QStringLiteral("-l") << QString::fromStdString(hop.strUser);
    if (hop.nPort != 0)
        options << QStringLiteral("-p") << QString::number(hop.nPort);
    CSshGHost jump;
    if (!Resolve(strHop, options, jump, pstrError))
        return false;
    // Take a host with the jumps a,b where a has the jump c. For a, bFirst is true, so c is added
    // before it; b is added without a look at its own jumps. The chain becomes c, a, b and then
    // the host.
    if (bFirst && !jump.aJumps.empty()) {
        // A loop of jump hosts (a through b through a) ends here too.
        if (nDepth >= kMaxJumpDepth) {
            m_summary.skipped << strPrefix + QStringLiteral("the jump hosts lead more than %1 deep")
                                                 .arg(kMaxJumpDepth);
            bSkip = true;
            return true;
        }
        // The depth grows only with nesting, not along one list of jumps, so a long flat list does
        // not reach the limit.
        for (size_t i = 0; i < jump.aJumps.size() && !bSkip; ++i) {
            if (!AddHop(jump.aJumps[i], i == 0, strPrefix, nDepth + 1, aChain, bSkip, pstrError))
                return false;
        }
    }
    // The hop comes after the ones that lead to it, as Build hangs each node under the one before.
    // If bSkip was set further down the chain is incomplete, but PlanHost then discards it.
    aChain.push_back(NodeOf(jump));
    return true;
}

// Stores the host in m_aPlanned, or notes why it is left out. Both cases return true; false is
// kept for a refusal by ssh, which ends the import.
bool CImport::PlanHost(const QString &strName, QString *pstrError)
{
    CSshGHost host;
    if (!Resolve(strName, {}, host, pstrError))
        return false;
    const QString strPrefix = QStringLiteral("Host %1: ").arg(strName);
    // Noted before the chain is worked out, so these lines appear even if the host itself is
    // dropped below.
    for (const std::string &strSkipped : host.aSkipped)
        m_summary.skipped << strPrefix + QString::fromStdString(strSkipped);

    CPlanned planned;
    planned.strName = strName;
    bool bSkip = false;
    for (size_t i = 0; i < host.aJumps.size() && !bSkip; ++i) {
        if (!AddHop(host.aJumps[i], i == 0, strPrefix, 0, planned.aChain, bSkip, pstrError))
            return false;
    }
    if (bSkip)
        return true;
    planned.aChain.push_back(NodeOf(host));
    // One unusable node drops the whole host: leaving out just that link would give a different
    // route to it.
    for (const CNode &node : planned.aChain) {
        if (const QString strWhy = UnsafeNode(node); !strWhy.isEmpty()) {
            m_summary.skipped << strPrefix + strWhy;
            return true;
        }
    }
    // An unusable forward costs only itself; the host and its other forwards stay. A dynamic
    // forward has no fixed destination, so there is no name to check.
    for (const CSshGForward &forward : host.aForwards) {
        const QString strWhy = forward.nType == FWD_DYNAMIC
                                   ? QString()
                                   : WhyUnsafeName(QString::fromStdString(forward.strHost), true);
        if (strWhy.isEmpty())
            planned.aForwards.push_back(forward);
        else
            m_summary.skipped << strPrefix +
                                     QStringLiteral("the forward to \"%1\": %2")
                                         .arg(QString::fromStdString(forward.strHost), strWhy);
    }
    m_aPlanned.push_back(std::move(planned));
    return true;
}

bool CImport::Plan(const QStringList &names, QString *pstrError)
{
    // Without a name to resolve, ssh would never see the file. This run makes a file that ssh
    // refuses an error instead of an empty import.
    if (names.isEmpty()) {
        CSshGHost unused;
        return Resolve(kCheckName, {}, unused, pstrError);
    }
    for (const QString &strName : names) {
        if (!PlanHost(strName, pstrError))
            return false;
    }
    return true;
}

// Finds or adds a node under pParent. Two hosts behind the same gateway thus share one gateway
// entry, and only the first adds a line for it to the summary. The search covers this parent's
// children alone, so the same machine reached by two routes gives two entries.
_TUNDATA *CImport::Entry(CTunModel &model, _TUNDATA *pParent, int32_t nType, const CNode &node,
                         const QString &strName)
{
    for (_TUNDATA *pChild : pParent->aChildren) {
        if (m_made.count(pChild) && pChild->nType == nType && pChild->strUser == node.strUser &&
            pChild->strHost == node.strHost && pChild->nPort == node.nPort)
            return pChild;
    }
    _TUNDATA *pEntry =
        model.Add({nType, node.strUser, node.strHost, node.nPort, 0, FWD_LOCAL, 1}, pParent);
    m_made.insert(pEntry);
    if (nType == TUN_SERVER)
        m_summary.imported
            << QStringLiteral("Host %1: server %2").arg(strName, CTunModel::GetText(pEntry));
    else
        m_summary.imported << QStringLiteral("Host %1: chained server %2 under %3")
                                  .arg(strName, CTunModel::GetText(pEntry),
                                       CTunModel::GetText(pParent));
    return pEntry;
}

// Must follow a Plan that returned true. An Internet node is added only if there is something to
// put under it, so an empty plan leaves the model unchanged.
void CImport::Build(CTunModel &model)
{
    _TUNDATA *pInternet = model.Internet();
    if (!pInternet && !m_aPlanned.empty())
        pInternet =
            model.Add({TUN_INTERNET, {}, QStringLiteral("Internet"), 0, 0, FWD_LOCAL, 1}, nullptr);

    for (const CPlanned &planned : m_aPlanned) {
        // Moves down one level per node. PlanHost puts the host itself last in the chain, so the
        // chain is never empty and pEntry ends as the host's own entry, where its forwards belong.
        _TUNDATA *pEntry = pInternet;
        for (size_t i = 0; i < planned.aChain.size(); ++i)
            pEntry = Entry(model, pEntry, i == 0 ? TUN_SERVER : TUN_CHAINED, planned.aChain[i],
                           planned.strName);
        for (const CSshGForward &forward : planned.aForwards) {
            const CTunFields fields{TUN_TUNNEL,
                                    {},
                                    QString::fromStdString(forward.strHost),
                                    forward.nHostPort,
                                    forward.nListenPort,
                                    forward.nType,
                                    forward.bLocalhostOnly ? 1 : 0};
            // Two Host names can resolve to the same user, host and port and so share an entry. A
            // forward that both get, for instance from a common "Host *" section, would otherwise
            // be added twice.
            bool bKnown = false;
            for (const _TUNDATA *pChild : pEntry->aChildren) {
                const CTunFields have = pChild->Fields();
                bKnown |= m_made.count(pChild) && have.nType == TUN_TUNNEL &&
                          have.strHost == fields.strHost && have.nPort == fields.nPort &&
                          have.nTunnelPort == fields.nTunnelPort &&
                          have.nTunnelType == fields.nTunnelType &&
                          have.bLocalhostOnly == fields.bLocalhostOnly;
            }
            if (bKnown)
                continue;
            _TUNDATA *pTunnel = model.Add(fields, pEntry);
            m_made.insert(pTunnel);
            m_summary.imported << QStringLiteral("Host %1: tunnel %2 on %3")
                                      .arg(planned.strName, CTunModel::GetText(pTunnel),
                                           CTunModel::GetText(pEntry));
        }
    }
}

} // namespace

QString DefaultSshConfig()
{
    return QString::fromStdString(CUserConfigCopy::AccountHome()) + QStringLiteral("/.ssh/config");
}

bool ImportSshConfig(const QString &strConfig, CTunModel &model, CSshConfigSummary &summary,
                     QString *pstrError)
{
    QStringList names;
    // Filled in place of the caller's summary, which is therefore replaced on success and
    // untouched on failure. The notes from the name search come first in its skipped list.
    CSshConfigSummary found;
    if (!ConcreteHostNames(strConfig, names, found.skipped, pstrError))
        return false;
    CImport import(strConfig, found);
    // The last step that can fail; the model is changed only after it.
    if (!import.Plan(names, pstrError))
        return false;
    import.Build(model);
    summary = found;
    return true;
}

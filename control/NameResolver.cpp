/*
 * Turns a list of names into tree entries, all or nothing. Resolve collects the servers once,
 * keeps their labels in a second list with the same indices, and matches each name against that
 * list. The first name without exactly one match ends the work, leaving no servers but the labels
 * to suggest. Message puts such a failure into words.
 */
#include "control/NameResolver.h"

#include "model/TunModel.h"

#include <algorithm>

namespace {

// A message names at most this many candidates; the reply's list holds all.
constexpr qsizetype kCandidatesInMessage = 20;

QString CandidateList(const QStringList &aCandidates)
{
    if (aCandidates.isEmpty())
        return QStringLiteral("(none)");
    QString strList = aCandidates.mid(0, kCandidatesInMessage).join(QStringLiteral(", "));
    // With 25 candidates the text shows 20 labels and ends in "and 5 more".
    if (aCandidates.size() > kCandidatesInMessage)
        strList += QStringLiteral(" and %1 more").arg(aCandidates.size() - kCandidatesInMessage);
    return strList;
}

} // namespace

QString CNameResolution::Message() const
{
    switch (result) {
    case EResult::Resolved:
        return {};
    case EResult::Unknown:
        // The two-argument arg() fills both places in one pass, so a "%2" inside the name stays as
        // it is.
        return QStringLiteral("no server is called \"%1\"; the servers are: %2")
            .arg(strName, CandidateList(aCandidates));
    case EResult::Ambiguous:
        return QStringLiteral("\"%1\" could mean several servers: %2")
            .arg(strName, CandidateList(aCandidates));
    }
    return {};
}

CNameResolution CNameResolution::Resolve(const _TUNDATA *pInternet, const QStringList &aNames)
{
    std::vector<_TUNDATA *> aAll;
    if (pInternet)
        aAll = CTunModel::ServersBelow(pInternet);
    QStringList aLabels;
    for (const _TUNDATA *pServer : aAll)
        aLabels << CTunModel::GetText(pServer);

    CNameResolution resolution;
    for (const QString &strName : aNames) {
        std::vector<qsizetype> aExact;
        std::vector<qsizetype> aPrefixed;
        for (qsizetype i = 0; i < aLabels.size(); ++i) {
            if (aLabels[i] == strName)
                aExact.push_back(i);
            else if (aLabels[i].startsWith(strName))
                aPrefixed.push_back(i);
        }
        // Prefixes count only when no label is equal: with labels "db" and "db2", the name "db"
        // means the first alone, while "d" is ambiguous.
        const std::vector<qsizetype> &aFits = aExact.empty() ? aPrefixed : aExact;
        if (aFits.size() != 1) {
            resolution.result = aFits.empty() ? EResult::Unknown : EResult::Ambiguous;
            resolution.strName = strName;
            resolution.aServers.clear();
            if (aFits.empty()) {
                resolution.aCandidates = aLabels;
            } else {
                for (qsizetype i : aFits)
                    resolution.aCandidates << aLabels[i];
            }
            return resolution;
        }
        _TUNDATA *pServer = aAll[size_t(aFits.front())];
        // A label and its prefix may both be given for one server, which must still be listed
        // once.
        if (std::find(resolution.aServers.begin(), resolution.aServers.end(), pServer) ==
            resolution.aServers.end())
            resolution.aServers.push_back(pServer);
    }
    return resolution;
}

#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct _TUNDATA;

// What the names of a connect or disconnect stand for. A name is a server's
// label as the tree shows it (CTunModel::GetText), or a prefix of exactly one
// label; a label that equals the name wins over longer labels it begins. One
// name that fits no server, or several, makes the whole request an error, so
// that nothing is changed.
struct CNameResolution
{
    enum class EResult
    {
        Resolved,
        Unknown,
        Ambiguous,
    };

    EResult result = EResult::Resolved;
    // Resolved: the servers, in the order of the names, each once.
    std::vector<_TUNDATA *> aServers;
    // Otherwise: the first name that failed, and the labels it could mean (every
    // server's for an unknown name).
    QString strName;
    QStringList aCandidates;

    bool IsResolved() const { return result == EResult::Resolved; }
    // For the user: what failed, with the candidates.
    QString Message() const;

    // The servers and chained servers below pInternet (null: none) that aNames mean.
    static CNameResolution Resolve(const _TUNDATA *pInternet, const QStringList &aNames);
};

// What the names of a connect or disconnect stand for: exact labels, unique
// prefixes, and the names that fit no server or several, which refuse the
// whole request and name the candidates.
#include "control/NameResolver.h"
#include "model/TunModel.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using EResult = CNameResolution::EResult;

// A Resolved row leaves aCandidates empty and every other row leaves aLabels empty. The test
// compares both lists for each row, so a resolver that filled the wrong one fails as well.
struct NamesCase
{
    const char *pszName;
    QStringList aNames;
    EResult result;
    QStringList aLabels;     // Resolved: the servers' labels, in order
    QStringList aCandidates; // otherwise
    QString strMessage = {}; // part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamesCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const NamesCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const QString kAlpha = QStringLiteral("ann@alpha:22");
const QString kAlphaHigh = QStringLiteral("ann@alpha:2222");
const QString kBeta = QStringLiteral("ann@beta:22");
const QString kGamma = QStringLiteral("L2222:bob@gamma:22");
// Tree order, not alphabetical: gamma is a child of the first alpha, so it comes before its
// parent's next sibling. It copies the labels above and so must be defined after them.
const QStringList kAllLabels = {kAlpha, kGamma, kAlphaHigh, kBeta};

// "ann@alpha:22" also begins "ann@alpha:2222", so an exact label has to win before prefixes count,
// or that server could not be named alone. "ann@alpha:222" equals no label and begins just one.
// "ann@b" with the full beta label gives beta once.
const NamesCase kNames[] = {
    {"ExactLabel", {kAlpha}, EResult::Resolved, {kAlpha}, {}},
    {"ExactWinsOverLongerLabels", {"ann@alpha:22"}, EResult::Resolved, {kAlpha}, {}},
    {"UniquePrefix", {"ann@b"}, EResult::Resolved, {kBeta}, {}},
    {"PrefixOfTheLongerOnly", {"ann@alpha:222"}, EResult::Resolved, {kAlphaHigh}, {}},
    {"ChainedServer", {"L2"}, EResult::Resolved, {kGamma}, {}},
    {"SeveralInTheirOrder",
     {"ann@b", "L2", kAlpha},
     EResult::Resolved,
     {kBeta, kGamma, kAlpha},
     {}},
    {"SameServerTwice", {"ann@b", kBeta}, EResult::Resolved, {kBeta}, {}},
    {"Ambiguous",
     {"ann@"},
     EResult::Ambiguous,
     {},
     {kAlpha, kAlphaHigh, kBeta},
     "\"ann@\" could mean several servers: ann@alpha:22, ann@alpha:2222, ann@beta:22"},
    {"Unknown", {"zed"}, EResult::Unknown, {}, kAllLabels, "no server is called \"zed\""},
    {"CaseMatters", {"ANN@BETA:22"}, EResult::Unknown, {}, kAllLabels, "ANN@BETA:22"},
    {"NotAPrefixInTheMiddle", {"alpha"}, EResult::Unknown, {}, kAllLabels, "alpha"},
    {"AllIsNoName", {"--all"}, EResult::Unknown, {}, kAllLabels, "--all"},
    {"OneBadNameSpoilsTheRest", {kAlpha, "zed"}, EResult::Unknown, {}, kAllLabels, "zed"},
    {"ForwardIsNoServer", {"L8080"}, EResult::Unknown, {}, kAllLabels, "L8080"},
};

class NameResolverTest : public testing::TestWithParam<NamesCase>
{
protected:
    void SetUp() override
    {
        m_pInternet = Add(TUN_INTERNET, QString(), QStringLiteral("Internet"), 0, 0, nullptr);
        _TUNDATA *pAlpha = Add(TUN_SERVER, "ann", "alpha", 22, 0, m_pInternet);
        // Gives ForwardIsNoServer a node that "L8080" would fit if forwards were searched too.
        Add(TUN_TUNNEL, QString(), "web", 80, 8080, pAlpha);
        Add(TUN_CHAINED, "bob", "gamma", 22, 2222, pAlpha);
        Add(TUN_SERVER, "ann", "alpha", 2222, 0, m_pInternet);
        Add(TUN_SERVER, "ann", "beta", 22, 0, m_pInternet);
    }

    _TUNDATA *Add(int32_t nType, const QString &strUser, const QString &strHost, uint32_t nPort,
                  uint32_t nTunnelPort, _TUNDATA *pParent)
    {
        CTunFields fields;
        fields.nType = nType;
        fields.strUser = strUser;
        fields.strHost = strHost;
        fields.nPort = nPort;
        fields.nTunnelPort = nTunnelPort;
        return m_model.Add(fields, pParent);
    }

    CTunModel m_model;
    _TUNDATA *m_pInternet = nullptr;
};

TEST_P(NameResolverTest, ResolvesOrNamesTheCandidates)
{
    const NamesCase &row = GetParam();
    const CNameResolution resolution = CNameResolution::Resolve(m_pInternet, row.aNames);
    // Stops the row here on a wrong result, as the two lists mean something only together with the
    // right one.
    ASSERT_EQ(resolution.result, row.result) << resolution.Message().toStdString();
    // Comparing labels instead of node pointers keeps the order in the check and makes a failure
    // readable.
    QStringList aLabels;
    for (const _TUNDATA *pServer : resolution.aServers)
        aLabels << CTunModel::GetText(pServer);
    EXPECT_EQ(aLabels, row.aLabels);
    EXPECT_EQ(resolution.aCandidates, row.aCandidates);
    EXPECT_TRUE(resolution.Message().contains(row.strMessage))
        << resolution.Message().toStdString();
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, so a new row's pszName must keep to that.
INSTANTIATE_TEST_SUITE_P(Names, NameResolverTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NamesCase> &info) {
                             return std::string(info.param.pszName);
                         });

// A null root is a valid input: the name is refused as Unknown, with no candidates to offer, and
// the message says "(none)" in their place.
TEST(NameResolverEmptyTree, EveryNameIsUnknown)
{
    const CNameResolution resolution =
        CNameResolution::Resolve(nullptr, {QStringLiteral("ann@alpha:22")});
    EXPECT_EQ(resolution.result, EResult::Unknown);
    EXPECT_TRUE(resolution.aCandidates.isEmpty());
    EXPECT_TRUE(resolution.Message().contains(QStringLiteral("(none)")));
}

} // namespace

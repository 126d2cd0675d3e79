// Two Murmel runs that save at the same moment: the store keeps both entries.
#include "FaultSupport.h"
#include "murmel/MurmelHome.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kRounds = 4;

struct CSaveRaceCase
{
    const char *pszName;
    bool bFreshStore; // every round starts without a store or a key
};

void PrintTo(const CSaveRaceCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class MurmelRaceTest : public testing::TestWithParam<CSaveRaceCase>
{
protected:
    // Starts a run that saves strPassword for strPrompt the way a user does it in
    // the dialog: types it, ticks "Save Password", presses OK.
    static std::unique_ptr<QProcess> StartSave(const MurmelHome &home, const QString &strPrompt,
                                               const QString &strPassword)
    {
        auto pProcess = std::make_unique<QProcess>();
        pProcess->setProcessEnvironment(home.Environment(
            {{"QT_QPA_PLATFORM", "offscreen"}, {"MURMEL_TEST_KEYS", strPassword + "\t \n"}}));
        pProcess->start(VELMORA_BIN_DIR "/murmel", {strPrompt});
        return pProcess;
    }

    // What the store answers a first try of strPrompt with, as ssh would ask it.
    static QByteArray Answer(const MurmelHome &home, const QString &strPrompt)
    {
        const MurmelResult result =
            RunMurmelProgram({strPrompt}, home.Environment({{"attempt", "1"}}));
        EXPECT_TRUE(result.bFinished);
        return result.out;
    }
};

TEST_P(MurmelRaceTest, TwoRunsSavingAtOnceKeepBothEntries)
{
    auto pHome = std::make_unique<MurmelHome>();
    QStringList aSaved;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        if (GetParam().bFreshStore && nRound > 0) {
            pHome = std::make_unique<MurmelHome>();
            aSaved.clear();
        }
        const QString strFirst = QStringLiteral("ann%1@alpha's Password:").arg(nRound);
        const QString strSecond = QStringLiteral("bob%1@beta's Password:").arg(nRound);
        std::unique_ptr<QProcess> pFirst =
            StartSave(*pHome, strFirst, "first" + QString::number(nRound));
        std::unique_ptr<QProcess> pSecond =
            StartSave(*pHome, strSecond, "second" + QString::number(nRound));
        for (QProcess *p : {pFirst.get(), pSecond.get()}) {
            ASSERT_TRUE(p->waitForFinished(60000)) << "murmel did not end";
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(pFirst->readAllStandardOutput(), "first" + QByteArray::number(nRound) + "\n");
        EXPECT_EQ(pSecond->readAllStandardOutput(), "second" + QByteArray::number(nRound) + "\n");
        aSaved << strFirst << strSecond;

        // Every entry saved so far is listed and answers with its own password.
        const MurmelResult listed = RunMurmelProgram({"-EDIT"}, pHome->Environment());
        QStringList aListed = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
        aListed.sort();
        QStringList aExpected = aSaved;
        aExpected.sort();
        EXPECT_EQ(aListed, aExpected) << "round " << nRound;
        EXPECT_EQ(Answer(*pHome, strFirst), "first" + QByteArray::number(nRound) + "\n");
        EXPECT_EQ(Answer(*pHome, strSecond), "second" + QByteArray::number(nRound) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MurmelRaceTest,
                         testing::Values(CSaveRaceCase{"FreshStore", true},
                                         CSaveRaceCase{"GrowingStore", false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace

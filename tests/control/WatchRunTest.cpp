// `velmora watch` against the running headless Velmora: one line per state
// change as it happens (text, or one JSON object per line), until SIGINT or
// SIGTERM ends it with 0.
#include "ControlRunSupport.h"
#include "control/ControlExit.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>
#include <ostream>

namespace {

// Each wait on the watcher gets this limit to itself. The ready line, the three changes and the
// exit make five waits, so a watcher that hangs late can hold the test well beyond 30 s.
constexpr int kWatchMs = 30000;

struct WatchCase
{
    const char *pszName;
    bool bJson;
    int nSignal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WatchCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const WatchCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const WatchCase kWatches[] = {
    {"TextEndedBySigterm", false, SIGTERM},
    {"TextEndedBySigint", false, SIGINT},
    {"JsonEndedBySigterm", true, SIGTERM},
    {"JsonEndedBySigint", true, SIGINT},
};

class ControlWatchRunTest : public ControlRunTest, public testing::WithParamInterface<WatchCase>
{
};

// A "<time> <label>: <old> -> <new> (<reason>)" line.
QRegularExpression TextLine(const QString &strLabel, const QString &strOld, const QString &strNew,
                            const QString &strReason)
{
    // Label and reason are escaped because they may hold characters with a meaning in a pattern;
    // the two states go in as they are and must stay plain words. The parentheses around the
    // reason are literal. The one arg() call fills all four places in a single pass, so a "%2"
    // inside a label would not be replaced again.
    return QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d %1: %2 -> %3 \\(%4\\)$")
            .arg(QRegularExpression::escape(strLabel), strOld, strNew,
                 QRegularExpression::escape(strReason)));
}

// The same change as one JSON object per line.
QRegularExpression JsonLine(const QString &strLabel, const QString &strType, const QString &strOld,
                            const QString &strNew, const QString &strReason)
{
    // QJsonObject keeps its keys sorted, whatever order they are written in here: event, label,
    // new, old, reason, type, version. The pattern follows that order, so it fits only output
    // sorted the same way.
    const QJsonObject fields{{"version", 1},       {"event", "state"}, {"type", strType},
                             {"label", strLabel},  {"old", strOld},    {"new", strNew},
                             {"reason", strReason}};
    QString strPattern;
    // The keys come in order; "at", "detail", "retryAt" and "server" sit between.
    for (const QString &strKey : fields.keys()) {
        // A one-key object lets Qt do the quoting: {"event":"state"} loses its outer braces and
        // leaves "event":"state" to look for.
        const QString strPair = QString::fromUtf8(
            QJsonDocument(QJsonObject{{strKey, fields[strKey]}}).toJson(QJsonDocument::Compact));
        strPattern += QStringLiteral(".*") + QRegularExpression::escape(strPair.mid(1).chopped(1));
    }
    return QRegularExpression(QStringLiteral("^\\{") + strPattern + QStringLiteral(".*\\}$"));
}

TEST_P(ControlWatchRunTest, TellsEachChangeUntilInterrupted)
{
    const WatchCase &row = GetParam();
    CLineProcess watch;
    QStringList aArgs{QStringLiteral("watch")};
    if (row.bJson)
        aArgs << QStringLiteral("--json");
    watch.Start(m_home, aArgs);
    // Once it has said so, no change is missed.
    const QString strReady = row.bJson ? QStringLiteral(R"({"event":"watching","version":1})")
                                       : QStringLiteral("Watching the state changes; Ctrl+C ends.");
    // This is an ASSERT because a disconnect sent before the watcher listens could pass unseen,
    // and the waits below would then fail for the wrong reason.
    ASSERT_TRUE(watch.WaitForMatch(
        QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(strReady))),
        kWatchMs))
        << watch.ErrorText().toStdString();

    const CCommandRun run = Velmora({QStringLiteral("disconnect"), kAlpha});
    ASSERT_EQ(run.nExitCode, CONTROL_OK) << run.strErr.toStdString();
    const QString strUser = QStringLiteral("stopped by the user");
    // Only kAlpha was named, but the chained Gamma() goes down with it and is expected to pass
    // through busy first.
    for (const auto &[strLabel, strType, strOld, strNew, strReason] :
         {std::tuple{Gamma(), QStringLiteral("chained"), QStringLiteral("connected"),
                     QStringLiteral("busy"), QStringLiteral("busy")},
          std::tuple{Gamma(), QStringLiteral("chained"), QStringLiteral("busy"),
                     QStringLiteral("disconnected"), strUser},
          std::tuple{kAlpha, QStringLiteral("server"), QStringLiteral("connected"),
                     QStringLiteral("disconnected"), strUser}}) {
        const QRegularExpression line = row.bJson
                                            ? JsonLine(strLabel, strType, strOld, strNew, strReason)
                                            : TextLine(strLabel, strOld, strNew, strReason);
        // A missing line does not stop the test: the other changes are still checked and the
        // watcher still gets its signal.
        EXPECT_TRUE(watch.WaitForMatch(line, kWatchMs)) << line.pattern().toStdString() << "\n"
                                                        << watch.Lines().join(u'\n').toStdString();
    }

    watch.Signal(row.nSignal);
    ASSERT_TRUE(watch.WaitForExit(kWatchMs));
    // Unhandled, either signal would kill the process. A normal exit shows that the watcher caught
    // it, and only then does the exit code mean anything.
    EXPECT_TRUE(watch.ExitedNormally());
    EXPECT_EQ(watch.ExitCode(), CONTROL_OK) << watch.ErrorText().toStdString();
    // The running Velmora goes on without its watcher.
    EXPECT_EQ(States(Status()).value(kBeta), QStringLiteral("connected"));
}

// The row names become the last part of the test names, as in
// Watches/ControlWatchRunTest.TellsEachChangeUntilInterrupted/JsonEndedBySigint, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Watches, ControlWatchRunTest, testing::ValuesIn(kWatches),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace

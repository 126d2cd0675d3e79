#include "sshclient/TryCounter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(TryCounterTest, CountsEachQuestionOnItsOwn)
{
    QTemporaryDir dir;
    const CTryCounter counter(dir.filePath("tries").toStdString());
    EXPECT_EQ(counter.Next("Enter passphrase for key 'k': "), 1);
    EXPECT_EQ(counter.Next("u@h's Password:"), 1) << "a passphrase first is no password try";
    EXPECT_EQ(counter.Next("u@h's Password:"), 2);
    EXPECT_EQ(counter.Next("u@h's Password:"), 3);
    EXPECT_EQ(counter.Next("Enter passphrase for key 'k': "), 2);
}

TEST(TryCounterTest, KeepsPromptsWithLineEndsAndBackslashesApart)
{
    QTemporaryDir dir;
    const CTryCounter counter(dir.filePath("tries").toStdString());
    const std::string strA = "line one\nline two\\n (yes/no)? ";
    const std::string strB = "line one\\nline two\\n (yes/no)? ";
    EXPECT_EQ(counter.Next(strA), 1);
    EXPECT_EQ(counter.Next(strB), 1);
    EXPECT_EQ(counter.Next(strA), 2);
    EXPECT_EQ(CTryCounter::Parse(CTryCounter::Format({{strA, 4}, {strB, 1}})),
              (std::map<std::string, int>{{strA, 4}, {strB, 1}}));
}

TEST(TryCounterTest, UnusableFileGivesZeroSoThatNothingIsReplayed)
{
    QTemporaryDir dir;
    EXPECT_EQ(CTryCounter(dir.filePath("missing/tries").toStdString()).Next("p"), 0);
}

TEST(TryCounterTest, DamagedLinesAreSkipped)
{
    EXPECT_EQ(CTryCounter::Parse("x p\n-1 q\n2 r\nnoblank\n"),
              (std::map<std::string, int>{{"r", 2}}));
}

} // namespace

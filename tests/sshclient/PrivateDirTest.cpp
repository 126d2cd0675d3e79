// The folders that killed adapters left: the next adapter removes every file an
// adapter writes there (the configuration, the try counter and the copies of
// the user's and the system's configuration) and the folder, and nothing else.
#include "sshclient/PrivateDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LeftFolder
{
    const char *pszName;
    QStringList aFiles;
    bool bRemoved;
    QStringList aKept; // what stays when the folder does
};

void PrintTo(const LeftFolder &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const LeftFolder kLeftFolders[] = {
    {"ConfigAndTries", {"config", "tries"}, true, {}},
    {"WithConfigurationCopies", {"config", "tries", "user-config-0", "user-config-12"}, true, {}},
    {"ForeignFileStays", {"config", "notes"}, false, {"notes"}},
    {"CopyNameWithoutNumberStays", {"config", "user-config-x"}, false, {"user-config-x"}},
};

class PrivateDirTest : public testing::TestWithParam<LeftFolder>
{
};

TEST_P(PrivateDirTest, RemovesWhatAKilledAdapterLeft)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString strFolder = parent.filePath("velmora-ssh-Ab12Cd");
    ASSERT_TRUE(QDir().mkpath(strFolder));
    for (const QString &strFile : GetParam().aFiles) {
        QFile file(strFolder + "/" + strFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    CPrivateDir::RemoveAbandoned(parent.path().toStdString());

    EXPECT_EQ(QFileInfo::exists(strFolder), !GetParam().bRemoved);
    if (!GetParam().bRemoved) {
        EXPECT_EQ(QDir(strFolder).entryList(QDir::Files), GetParam().aKept);
    }
}

INSTANTIATE_TEST_SUITE_P(Left, PrivateDirTest, testing::ValuesIn(kLeftFolders),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace

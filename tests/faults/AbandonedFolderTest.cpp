// The private folders of velmora-ssh: one left by an adapter that was killed is
// removed by the next adapter, and nothing else is.
#include "FaultSupport.h"
#include "sshclient/PrivateDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FaultAbandonedFolderTest : public testing::Test
{
protected:
    // A folder as a killed adapter leaves it: its files, but nobody's lock.
    QString Left(const QString &strName, const QStringList &aFiles) const
    {
        const QString strPath = m_dir.filePath(strName);
        EXPECT_TRUE(QDir().mkpath(strPath));
        for (const QString &strFile : aFiles) {
            QFile file(strPath + '/' + strFile);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return strPath;
    }

    QStringList Entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
};

TEST_F(FaultAbandonedFolderTest, OnlyFoldersThatKilledAdaptersLeftAreRemoved)
{
    CPrivateDir live;
    ASSERT_TRUE(live.Create(m_dir.path().toStdString()));
    ASSERT_TRUE(live.WriteFile("config", "Host *\n"));
    Left("velmora-ssh-killed", {"config", "tries"});
    Left("velmora-ssh-justnw", {}); // made a moment ago, not locked yet
    const QString strForeign = Left("velmora-ssh-othr42", {"config", "notes"});
    Left("velmora-ssh-long-name", {"config"});
    Left("elsewhere", {"config"});

    CPrivateDir::RemoveAbandoned(m_dir.path().toStdString());
    const QString strLive = QString::fromStdString(live.Path()).section('/', -1);
    QStringList aExpected{"elsewhere", "velmora-ssh-justnw", "velmora-ssh-long-name",
                          "velmora-ssh-othr42", strLive};
    aExpected.sort();
    EXPECT_EQ(Entries(), aExpected);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(live.Path()) + "/config"));
    // A file the adapter never makes is not the adapter's to remove.
    EXPECT_EQ(QDir(strForeign).entryList(QDir::Files), QStringList{"notes"});

    live.Remove();
    EXPECT_FALSE(Entries().contains(strLive));
}

} // namespace

/*
 * Checks how FindOpenSsh picks the ssh program to run, from an override, a PATH text and the path
 * of the adapter itself. Each test builds small files named ssh in folders of its own temporary
 * directory and passes their paths in, so the real environment plays no part. A failure comes back
 * as nullopt with a message, of which the tests check one telling word.
 */
#include "sshclient/OpenSshLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OpenSshLocatorTest : public testing::Test
{
protected:
    // An executable file at dir/name.
    std::string Program(const QString &strDir, bool bExecutable = true)
    {
        root.mkpath(strDir);
        // The file is called ssh in every case; the argument names its folder.
        const QString strPath = dir.filePath(strDir + "/ssh");
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::setPermissions(strPath,
                              bExecutable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        return strPath.toStdString();
    }

    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it.
    QDir root{dir.path()};
};

TEST_F(OpenSshLocatorTest, TakesTheFirstSshOnPathThatIsNotItself)
{
    const std::string strSelf = Program("self");
    const std::string strDir = dir.path().toStdString();
    // "installed as ssh": a link to the adapter comes first on PATH.
    root.mkpath("first");
    ASSERT_TRUE(QFile::link(QString::fromStdString(strSelf), dir.filePath("first/ssh")));
    Program("notexec", false);
    const std::string strReal = Program("real");
    // The entries before "real" must be passed over in turn: a relative folder, the link to the
    // adapter, a file without execute permission and the empty entry between the two colons.
    const std::string strPath =
        "relative:" + strDir + "/first:" + strDir + "/notexec::" + strDir + "/real";
    std::string strError;
    EXPECT_EQ(FindOpenSsh(nullptr, strPath.c_str(), strSelf, &strError), strReal);
    EXPECT_EQ(FindOpenSsh("", strPath.c_str(), strSelf, &strError), strReal)
        << "an empty VELMORA_OPENSSH counts as unset";
}

TEST_F(OpenSshLocatorTest, OverrideIsTakenAsItStandsButNeverItself)
{
    const std::string strSelf = Program("self");
    const std::string strOther = Program("other");
    std::string strError;
    // PATH is empty here, so a result can come only from the override.
    EXPECT_EQ(FindOpenSsh(strOther.c_str(), "", strSelf, &strError), strOther);
    EXPECT_EQ(FindOpenSsh(strSelf.c_str(), "", strSelf, &strError), std::nullopt);
    EXPECT_NE(strError.find("itself"), std::string::npos);
    const std::string strPlain = Program("plain", false);
    EXPECT_EQ(FindOpenSsh(strPlain.c_str(), "", strSelf, &strError), std::nullopt);
    EXPECT_NE(strError.find("not an executable"), std::string::npos);
}

TEST_F(OpenSshLocatorTest, NoSshIsAClearError)
{
    std::string strError;
    // The directory exists but has no ssh in it.
    EXPECT_EQ(FindOpenSsh(nullptr, dir.path().toStdString().c_str(), "/x", &strError),
              std::nullopt);
    EXPECT_NE(strError.find("VELMORA_OPENSSH"), std::string::npos);
}

} // namespace

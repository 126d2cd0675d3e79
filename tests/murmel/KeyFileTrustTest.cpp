#include "MurmelRunFixture.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

namespace {

const char kPrompt[] = "joe@alpha's Password:";
const QByteArray kRefusal = "Murmel: the key file ";

struct TrustCase
{
    const char *pszName;
    mode_t nFileMode;
    mode_t nFolderMode;
    bool bOtherOwner;   // the key file belongs to another user (needs root)
    const char *pszWhy; // null: the key is used
};

void PrintTo(const TrustCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

struct stat StatOf(const QString &path)
{
    struct stat st
    {
    };
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

uid_t OtherUser()
{
    const passwd *pw = getpwnam("nobody");
    return pw && pw->pw_uid != geteuid() ? pw->pw_uid : 65534;
}

// A key file that others could read, or that lies in a folder others could
// write, is not used: the saved password is not answered, the user is asked as
// if none were saved, and neither the key nor the store is changed, not even
// when the user ticks "Save Password".
class KeyFileTrust : public MurmelRunFixture, public testing::TestWithParam<TrustCase>
{
protected:
    QString Folder() const { return QFileInfo(home.KeyFile()).path(); }

    void SetModes(mode_t nFileMode, mode_t nFolderMode, uid_t owner)
    {
        ASSERT_EQ(chmod(QFile::encodeName(home.KeyFile()).constData(), nFileMode), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Folder()).constData(), nFolderMode), 0);
        ASSERT_EQ(lchown(QFile::encodeName(home.KeyFile()).constData(), owner, gid_t(-1)), 0);
    }
};

TEST_P(KeyFileTrust, OnlyAPrivateKeyAnswers)
{
    const TrustCase &row = GetParam();
    if (row.bOtherOwner && geteuid() != 0)
        GTEST_SKIP() << "only root can give the key file to another user";

    Save(kPrompt, "pw");
    QFile keyFile(home.KeyFile());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    keyFile.close();
    ASSERT_EQ(key.size(), 32);
    const QByteArray store = home.StoreValue();
    ASSERT_FALSE(store.isEmpty());

    SetModes(row.nFileMode, row.nFolderMode, row.bOtherOwner ? OtherUser() : geteuid());

    if (!row.pszWhy) {
        EXPECT_EQ(RunMurmel({kPrompt}, {{"attempt", "1"}}).out, "pw\n");
        return;
    }

    // The dialog comes up; the user types another password and ticks "Save Password".
    const MurmelResult result =
        RunMurmelProgram({kPrompt}, home.Environment({{"attempt", "1"},
                                                      {"QT_QPA_PLATFORM", "offscreen"},
                                                      {"MURMEL_TEST_KEYS", "typed\t \n"}}));
    ASSERT_TRUE(result.bFinished);
    EXPECT_EQ(result.out, "typed\n") << "the saved password must not be answered";
    EXPECT_EQ(result.nExitCode, 0);
    const QByteArray expected = kRefusal + QFile::encodeName(home.KeyFile()) +
                                " is not used, so no saved password is answered: " + row.pszWhy;
    EXPECT_TRUE(result.err.startsWith(expected)) << result.err.toStdString();
    EXPECT_TRUE(result.err.endsWith('\n'));
    EXPECT_EQ(result.err.count(kRefusal), 1) << "said once per run";

    // Nothing was mended, replaced or added.
    const struct stat file = StatOf(home.KeyFile());
    EXPECT_EQ(file.st_mode & 07777, row.nFileMode);
    EXPECT_EQ(file.st_uid, row.bOtherOwner ? OtherUser() : geteuid());
    EXPECT_EQ(StatOf(Folder()).st_mode & 07777, row.nFolderMode);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keyFile.readAll(), key);
    keyFile.close();
    EXPECT_EQ(home.StoreValue(), store);

    // Made private again, the same key opens the saved password.
    SetModes(0600, 0700, geteuid());
    EXPECT_EQ(RunMurmel({kPrompt}, {{"attempt", "1"}}).out, "pw\n");
}

INSTANTIATE_TEST_SUITE_P(
    Murmel, KeyFileTrust,
    testing::Values(
        TrustCase{"PrivateFileInPrivateFolder", 0600, 0700, false, nullptr},
        // Others may look into the folder but not write it; the key itself is closed.
        TrustCase{"PrivateFileInReadableFolder", 0600, 0755, false, nullptr},
        TrustCase{"FileReadableByGroup", 0640, 0700, false,
                  "it has mode 0640, so others can read or write it; a key file must be 0600, "
                  "for you alone\n"},
        TrustCase{"FileReadableByOthers", 0604, 0700, false, "it has mode 0604"},
        TrustCase{"FileReadableByAll", 0644, 0700, false, "it has mode 0644"},
        TrustCase{"FileWritableByGroup", 0620, 0700, false, "it has mode 0620"},
        TrustCase{"FolderWritableByGroup", 0600, 0770, false,
                  "its folder has mode 0770, so others can write it; the key's folder must be "
                  "writable by you alone (0700)\n"},
        TrustCase{"FolderWritableByAll", 0600, 0777, false, "its folder has mode 0777"},
        TrustCase{"FolderWritableByAllWithStickyBit", 0600, 01777, false,
                  "its folder has mode 1777"},
        TrustCase{"FileOfAnotherUser", 0600, 0700, true, "it belongs to user id "}),
    [](const testing::TestParamInfo<TrustCase> &info) { return info.param.pszName; });

} // namespace

#include "MurmelHome.h"

#include "murmel/KeyFile.h"
#include "murmel/MurmelPaths.h"
#include "murmel/Secret.h"
#include "murmel/SettingValue.h"
#include "murmel/StoreLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings paths are fixed once per process, so the whole program runs in one
// private home; each test starts with empty Karvo folders.
MurmelHome *g_pHome = nullptr;

class HomeEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        g_pHome = new MurmelHome;
        g_pHome->Enter();
    }
    void TearDown() override { delete g_pHome; }
};

[[maybe_unused]] testing::Environment *const g_pEnvironment =
    testing::AddGlobalTestEnvironment(new HomeEnvironment);

mode_t ModeOf(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class StoreFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(g_pHome->ConfigHome() + "/Karvo").removeRecursively();
        QDir(g_pHome->DataHome() + "/Karvo").removeRecursively();
    }
    QString KeyFolder() const { return g_pHome->DataHome() + "/Karvo/Murmel"; }
};

TEST_F(StoreFilesTest, PathsFollowTheEnvironment)
{
    EXPECT_EQ(MurmelPaths::SettingsFile(), g_pHome->SettingsFile());
    EXPECT_EQ(
        MurmelPaths::SettingsFile(),
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Karvo", "Murmel").fileName());
    EXPECT_EQ(MurmelPaths::PrivateDir(), KeyFolder());
    EXPECT_EQ(CKeyFile().Path(), g_pHome->KeyFile());
}

TEST_F(StoreFilesTest, KeyFileIsCreatedPrivateAndReadBack)
{
    const CKeyFile file;
    CSecret key;
    EXPECT_EQ(file.Load(key), KeyLookup::Absent);
    ASSERT_TRUE(file.Create(key));
    EXPECT_EQ(key.Size(), 32u);
    EXPECT_EQ(ModeOf(KeyFolder()), 0700u);
    EXPECT_EQ(ModeOf(file.Path()), 0600u);
    EXPECT_EQ(QFileInfo(file.Path()).size(), 32);
    EXPECT_EQ(QDir(KeyFolder()).entryList(QDir::Files), QStringList{"key"});

    CSecret again;
    ASSERT_EQ(file.Load(again), KeyLookup::Found);
    EXPECT_TRUE(again == key);
    // A second creation finds the first key and keeps it.
    CSecret second;
    ASSERT_TRUE(file.Create(second));
    EXPECT_TRUE(second == key);
}

TEST_F(StoreFilesTest, OpenKeyFolderIsClosedBeforeTheKeyGoesIn)
{
    ASSERT_TRUE(QDir().mkpath(KeyFolder()));
    chmod(QFile::encodeName(KeyFolder()).constData(), 0755);
    CSecret key;
    ASSERT_TRUE(CKeyFile().Create(key));
    EXPECT_EQ(ModeOf(KeyFolder()), 0700u);
}

TEST_F(StoreFilesTest, UnfitKeyFileIsNeitherUsedNorReplaced)
{
    ASSERT_TRUE(QDir().mkpath(KeyFolder()));
    const QString path = CKeyFile().Path();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("short");
    }
    // Private, so that only its length is wrong.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
    CSecret key;
    EXPECT_EQ(CKeyFile().Load(key), KeyLookup::Unavailable);
    EXPECT_FALSE(CKeyFile().Create(key));
    EXPECT_EQ(QFileInfo(path).size(), 5);

    // A link is not followed, not even to a file of the right size.
    QFile::remove(path);
    const QString target = g_pHome->Root() + "/elsewhere";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(32, 'k'));
    }
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    EXPECT_EQ(CKeyFile().Load(key), KeyLookup::Unavailable);
}

// A key that others could read or swap is not used, and a first save does not
// mend its modes nor put a new key in its place: the user's key stays as it was.
TEST_F(StoreFilesTest, RefusedKeyIsNeitherUsedNorMendedByACreate)
{
    struct Case
    {
        mode_t nFileMode;
        mode_t nFolderMode;
    };
    for (const Case &row : {Case{0644, 0700}, Case{0600, 0777}, Case{0640, 0770}}) {
        SCOPED_TRACE(testing::Message() << std::oct << row.nFileMode << " in " << row.nFolderMode);
        SetUp();
        CSecret key;
        ASSERT_TRUE(CKeyFile().Create(key));
        const QString path = CKeyFile().Path();
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), row.nFileMode), 0);
        ASSERT_EQ(chmod(QFile::encodeName(KeyFolder()).constData(), row.nFolderMode), 0);

        CSecret loaded;
        EXPECT_EQ(CKeyFile().Load(loaded), KeyLookup::Unavailable);
        CSecret created;
        EXPECT_FALSE(CKeyFile().Create(created));
        EXPECT_EQ(ModeOf(path), row.nFileMode);
        EXPECT_EQ(ModeOf(KeyFolder()), row.nFolderMode);
        EXPECT_EQ(QDir(KeyFolder()).entryList(QDir::Files), QStringList{"key"});

        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
        ASSERT_EQ(chmod(QFile::encodeName(KeyFolder()).constData(), 0700), 0);
        ASSERT_EQ(CKeyFile().Load(loaded), KeyLookup::Found);
        EXPECT_TRUE(loaded == key) << "the same key, untouched";
    }
}

// The key is opened inside its folder, and the folder must not be a link either.
TEST_F(StoreFilesTest, KeyFolderThatIsALinkIsNotUsed)
{
    const QString real = g_pHome->DataHome() + "/Karvo/real";
    {
        CSecret key;
        ASSERT_TRUE(CKeyFile(real).Create(key));
    }
    ASSERT_EQ(
        symlink(QFile::encodeName(real).constData(), QFile::encodeName(KeyFolder()).constData()),
        0);
    CSecret key;
    EXPECT_EQ(CKeyFile().Load(key), KeyLookup::Unavailable);
    EXPECT_FALSE(CKeyFile().Create(key));
}

TEST_F(StoreFilesTest, SettingValueNeedsTheKeysAndStaysPrivate)
{
    QByteArray data;
    EXPECT_FALSE(ReadSettingValue(data));
    EXPECT_FALSE(WriteSettingValue("\1\0\0\0", 4)) << "the store key does not exist yet";
    EXPECT_FALSE(EnsureKey("Software\\Karvo", "Murmel")) << "the company key does not exist";

    ASSERT_TRUE(EnsureKey("Software", "Karvo"));
    ASSERT_TRUE(EnsureKey("Software\\Karvo", "Murmel"));
    EXPECT_TRUE(QFileInfo(g_pHome->SettingsFile()).isFile());
    EXPECT_FALSE(ReadSettingValue(data)) << "an empty settings file holds no value";

    const QByteArray value("\x01\x00\x00\x00\x02\x00\x00\x00\xff\x00", 10);
    ASSERT_TRUE(WriteSettingValue(value.constData(), size_t(value.size())));
    ASSERT_TRUE(ReadSettingValue(data));
    EXPECT_EQ(data, value);
    EXPECT_EQ(g_pHome->StoreValue(), value);
    EXPECT_EQ(ModeOf(g_pHome->SettingsFile()), 0600u);
}

// Another run trusts its copy of the file while size and time look the same.
// The file system's clock ticks in steps of milliseconds and may be set back,
// so a save of the same size must move the time on past the one it replaced
// (here the old file's time lies ahead of the clock).
TEST_F(StoreFilesTest, SaveOfTheSameSizeLooksChangedToOtherRuns)
{
    ASSERT_TRUE(EnsureKey("Software", "Karvo"));
    ASSERT_TRUE(EnsureKey("Software\\Karvo", "Murmel"));
    ASSERT_TRUE(WriteSettingValue("\1\0\0\0", 4));
    QFile file(g_pHome->SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(60);
    ASSERT_TRUE(file.setFileTime(ahead, QFileDevice::FileModificationTime));
    file.close();
    const qint64 nSize = QFileInfo(file.fileName()).size();

    ASSERT_TRUE(WriteSettingValue("\2\0\0\0", 4));
    const QFileInfo after(file.fileName());
    ASSERT_EQ(after.size(), nSize);
    EXPECT_GT(after.lastModified(), ahead);
}

TEST_F(StoreFilesTest, ValueThatIsNotBytesOrEmptyIsNoStore)
{
    ASSERT_TRUE(EnsureKey("Software", "Karvo"));
    ASSERT_TRUE(EnsureKey("Software\\Karvo", "Murmel"));
    ASSERT_TRUE(WriteSettingValue("", 0));
    QByteArray data;
    EXPECT_FALSE(ReadSettingValue(data));

    QFile file(g_pHome->SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nSetting=some text\n");
    file.close();
    EXPECT_FALSE(ReadSettingValue(data));
}

TEST_F(StoreFilesTest, EnsureKeyRefusesPathsOutsideTheTree)
{
    EXPECT_FALSE(EnsureKey("System", "Karvo"));
    EXPECT_FALSE(EnsureKey("Software", "../escape"));
    EXPECT_FALSE(EnsureKey("Software\\..", "Murmel"));
    EXPECT_FALSE(QFileInfo::exists(g_pHome->Root() + "/escape"));
}

// Readers share the lock with each other, never with a writer.
TEST_F(StoreFilesTest, SharedLockKeepsWritersOutButNotReaders)
{
    ASSERT_TRUE(QDir().mkpath(g_pHome->ConfigHome() + "/Karvo"));
    CStoreLock reader;
    CStoreLock otherReader;
    CStoreLock writer;
    ASSERT_TRUE(reader.Acquire(0, CStoreLock::Kind::Shared));
    EXPECT_TRUE(otherReader.Acquire(0, CStoreLock::Kind::Shared));
    EXPECT_FALSE(writer.Acquire(50));
    reader.Release();
    otherReader.Release();
    ASSERT_TRUE(writer.Acquire(0));
    EXPECT_FALSE(reader.Acquire(50, CStoreLock::Kind::Shared));
}

TEST_F(StoreFilesTest, LockIsExclusiveUntilReleased)
{
    ASSERT_TRUE(QDir().mkpath(g_pHome->ConfigHome() + "/Karvo"));
    CStoreLock first;
    CStoreLock second;
    ASSERT_TRUE(first.Acquire(0));
    EXPECT_FALSE(second.Acquire(50));
    first.Release();
    EXPECT_TRUE(second.Acquire(0));
    EXPECT_EQ(ModeOf(MurmelPaths::LockFile()), 0600u);
}

} // namespace

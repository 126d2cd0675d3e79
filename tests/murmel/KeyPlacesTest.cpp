/*
 * Checks where the key to the password store is kept: in a private file when no Secret Service is
 * within reach, and in the keyring when one answers. Each test saves through the real murmel
 * program and then asks again with attempt=1, so the answer shows that the key was found again.
 * The keyring test does its work in one bash script and passes the outcome back through small
 * files in the temporary home.
 */
#include "MurmelRunFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

class KeyPlacesTest : public MurmelRunFixture, public testing::Test
{
protected:
    QString Read(const QString &name)
    {
        QFile file(home.Root() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(KeyPlacesTest, WithoutSecretServiceTheKeyIsAPrivateFile)
{
    // The run's environment has no session bus address and a runtime folder of its own, so murmel
    // finds no keyring and keeps the key in the file.
    Save("joe@alpha's Password:", "pw");
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(home.KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(home.KeyFile()).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(RunMurmel({"joe@alpha's Password:"}, {{"attempt", "1"}}).out, "pw\n");
}

TEST_F(KeyPlacesTest, SecretServiceHoldsTheKeyWhenOneAnswers)
{
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "bash"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "no Secret Service for this test: " << tool << " is not installed";
    }
    // One private session bus with an unlocked keyring; murmel saves, then
    // answers the first attempt, all inside it.
    const QString script = R"(
cd "$HOME"
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
secret-tool store --label=probe test probe <<<probe >/dev/null 2>&1 || { echo no >service; exit 0; }
echo yes >service
MURMEL_TEST_KEYS=$'kr-secret\t \n' QT_QPA_PLATFORM=offscreen "$MURMEL" "joe@alpha's Password:" >saved
attempt=1 "$MURMEL" "joe@alpha's Password:" >answered
secret-tool search --all application Murmel kind store-key 2>&1 | grep -c '^attribute.kind = store-key$' >items
)";
    QProcess session;
    QProcessEnvironment env = home.Environment();
    env.insert("MURMEL", VELMORA_BIN_DIR "/murmel");
    session.setProcessEnvironment(env);
    session.start("dbus-run-session", {"--", "bash", "-c", script});
    ASSERT_TRUE(session.waitForFinished(60000));
    // Read gives a null string for a missing file, so a session that ended before writing this one
    // skips the test, just as an answer of "no" does.
    if (Read("service").trimmed() != "yes")
        GTEST_SKIP() << "the Secret Service could not be started here (gnome-keyring-daemon "
                        "under dbus-run-session did not answer)";

    EXPECT_EQ(Read("saved"), "kr-secret\n");
    EXPECT_EQ(Read("answered"), "kr-secret\n");
    EXPECT_EQ(Read("items").trimmed(), "1");
    EXPECT_FALSE(QFileInfo::exists(home.KeyFile())) << "the key went to the keyring only";
    // Outside that session there is no key that opens the entry: a dialog is needed.
    EXPECT_EQ(RunMurmel({"joe@alpha's Password:"}, {{"attempt", "1"}}).out, kFatalLine);
}

} // namespace

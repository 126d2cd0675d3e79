/*
 * Builds a private home and runs the murmel program inside it. The constructor lays out the
 * folders under one temporary root, Environment turns them into variables for a child process, and
 * RunMurmelProgram starts the child and collects its output. StoreValue and SetStoreValue work on
 * the settings file in that home, so a test can inspect or damage the store between runs.
 */
#include "MurmelHome.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

#include <cstdlib>

MurmelHome::MurmelHome()
{
    QDir().mkpath(ConfigHome());
    QDir().mkpath(DataHome());
    QDir().mkpath(Root() + "/runtime");
}

void MurmelHome::Enter() const
{
    setenv("HOME", qPrintable(Root()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(ConfigHome()), 1);
    setenv("XDG_DATA_HOME", qPrintable(DataHome()), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(Root() + "/runtime"), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

QProcessEnvironment MurmelHome::Environment(const std::map<QString, QString> &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed before the extra entries go in, so a test can put one of these back, as the
    // offscreen runs do.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "attempt",
          "save_passwd", "MURMEL_TEST_KEYS"})
        env.remove(name);
    env.insert("HOME", Root());
    env.insert("XDG_CONFIG_HOME", ConfigHome());
    env.insert("XDG_DATA_HOME", DataHome());
    env.insert("XDG_RUNTIME_DIR", Root() + "/runtime");
    for (const auto &[name, value] : extra) {
        // QString() removes the variable, while an empty but non-null string still sets it to
        // nothing.
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
    }
    return env;
}

QByteArray MurmelHome::StoreValue() const
{
    if (!QFile::exists(SettingsFile()))
        return {};
    return QSettings(SettingsFile(), QSettings::IniFormat).value("Setting").toByteArray();
}

void MurmelHome::SetStoreValue(const QByteArray &value) const
{
    QDir().mkpath(ConfigHome() + "/Karvo");
    // The value reaches the disk when this object is destroyed at the end of the method, before
    // the next run reads it.
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue("Setting", value);
}

MurmelResult RunMurmelProgram(const QStringList &args, const QProcessEnvironment &env,
                              int nTimeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(VELMORA_BIN_DIR "/murmel", args);
    MurmelResult result;
    if (!process.waitForStarted(nTimeoutMs))
        return result;
    process.closeWriteChannel();
    result.bFinished = process.waitForFinished(nTimeoutMs);
    if (!result.bFinished) {
        // The second wait reaps the killed child, whose exit code is then reported as -1 because
        // it did not end normally.
        process.kill();
        process.waitForFinished();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

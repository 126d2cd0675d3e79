#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

// A private home for Murmel: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR inside a temporary folder, so that no test touches the user's
// own store or key.
class MurmelHome
{
public:
    MurmelHome();

    QString Root() const { return m_dir.path(); }
    QString ConfigHome() const { return Root() + "/config"; }
    QString DataHome() const { return Root() + "/data"; }
    QString SettingsFile() const { return ConfigHome() + "/Karvo/Murmel.conf"; }
    QString KeyFile() const { return DataHome() + "/Karvo/Murmel/key"; }

    // Points this process at the home (for code that runs in the test itself).
    void Enter() const;

    // The environment of a murmel run: the home, no display, no session bus, no
    // "attempt"; extra entries are added (an empty value removes the variable).
    QProcessEnvironment Environment(const std::map<QString, QString> &extra = {}) const;

    // The "Setting" value as the settings file holds it now; empty when absent.
    QByteArray StoreValue() const;
    // Writes a "Setting" value straight into the settings file.
    void SetStoreValue(const QByteArray &value) const;

private:
    QTemporaryDir m_dir;
};

struct MurmelResult
{
    QByteArray out;
    QByteArray err;
    int nExitCode = -1;
    bool bFinished = false;
};

// Runs the built murmel program with arguments and environment and waits for it.
MurmelResult RunMurmelProgram(const QStringList &args, const QProcessEnvironment &env,
                              int nTimeoutMs = 20000);

/*
 * Gives each test private folders, a model with one root entry and a worker pool. A server added
 * under the root gets a session that launches the scripted client, and its script is stored by
 * host alias. SetUp points the environment at the folders before any client starts, and TearDown
 * ends sessions and jobs before removing their entries.
 */
#include "ScriptedFixture.h"

#include "FaultSupport.h"
#include "e2e/ProcessTree.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"

#include <QDir>

#include <cstdlib>

namespace {

QStringList Entries(const QString &strDir)
{
    // QDir lists sockets only with System and dot files only with Hidden; a folder that doesn't
    // exist also gives an empty list.
    return QDir(strDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

void CScriptedFixture::SetUp()
{
    ASSERT_TRUE(m_runtime.isValid() && m_tmp.isValid());
    // What a killed client leaves behind comes to this process, to be seen and reaped.
    ProcessTree::BecomeSubreaper();
    setenv("XDG_RUNTIME_DIR", qPrintable(m_runtime.path()), 1);
    setenv("TMPDIR", qPrintable(m_tmp.path()), 1);
    setenv("VELMORA_SCRIPTED_DIR", qPrintable(m_scripts.Path()), 1);
    internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
}

void CScriptedFixture::TearDown()
{
    AbandonSessions(internet);
    // Jobs hold pointers to the entries, so the pool must finish before the model drops them.
    pool.Teardown();
    model.Remove(nullptr);
    for (const char *pszName : {"XDG_RUNTIME_DIR", "TMPDIR", "VELMORA_SCRIPTED_DIR"})
        unsetenv(pszName);
}

_TUNDATA *CScriptedFixture::Server(const QString &strHost, const QByteArray &script,
                                   CStdOut *pConsole)
{
    _TUNDATA *pServer = model.Add({TUN_SERVER, "u", strHost, 22, 0, 0, 1}, internet);
    // Made even when pConsole takes its place, so ConsoleOf still finds an entry.
    m_aConsoles[pServer] = std::make_unique<CCaptureOut>();
    pServer->pSession = std::make_unique<CSshSession>(
        CScriptDir::ClientPath(), "/bin/false", pConsole ? pConsole : m_aConsoles[pServer].get());
    SetScript(pServer, script);
    return pServer;
}

void CScriptedFixture::SetScript(_TUNDATA *pServer, const QByteArray &script) const
{
    // Servers with the same host share one script.
    m_scripts.Write(CSshSession::HostAlias(pServer->strHost), script);
}

CSshSession *CScriptedFixture::SessionOf(_TUNDATA *pServer)
{
    return static_cast<CSshSession *>(pServer->pSession.get());
}

void CScriptedFixture::Connect(_TUNDATA *pEntry)
{
    pEntry->SetState(ST_BUSY);
    DoConnect(nullptr, pEntry);
}

bool CScriptedFixture::WaitForJobs()
{
    return WaitFor([this] { return !pool.IsAnyJobRunning(); });
}

QStringList CScriptedFixture::TemporaryFiles() const
{
    return Entries(m_tmp.path());
}

QStringList CScriptedFixture::RuntimeFiles() const
{
    return Entries(RuntimeDir());
}

#pragma once

#include "engine/CaptureOut.h"
#include "engine/SessionTestSupport.h"
#include "engine/WorkerPool.h"
#include "model/TunModel.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

class CSshSession;

// Servers whose ssh client is the scripted stand-in, each with a console that
// keeps everything, their jobs on a worker pool as the Explorer runs them, and
// private temporary and runtime folders.
class CScriptedFixture : public testing::Test
{
private:
    // First, so that they go last: the sessions below still use them.
    QTemporaryDir m_runtime;
    QTemporaryDir m_tmp;
    CScriptDir m_scripts;
    std::map<_TUNDATA *, std::unique_ptr<CCaptureOut>> m_aConsoles;

protected:
    // A healthy client: it answers the init and then every keep-alive request.
    static constexpr const char *kUp = "expect-init\npacket u8:2 u32:3\nserve-realpath\n";

    void SetUp() override;
    void TearDown() override;

    // A server whose client plays script; pConsole replaces the capturing console.
    _TUNDATA *Server(const QString &strHost, const QByteArray &script, CStdOut *pConsole = nullptr);
    void SetScript(_TUNDATA *pServer, const QByteArray &script) const;
    CCaptureOut &ConsoleOf(_TUNDATA *pServer) { return *m_aConsoles.at(pServer); }
    static CSshSession *SessionOf(_TUNDATA *pServer);

    // The jobs on this thread, and on the pool.
    void Connect(_TUNDATA *pEntry);
    // Waits until no job of the pool runs; false when one still runs after a minute.
    bool WaitForJobs();

    QStringList TemporaryFiles() const;
    QStringList RuntimeFiles() const;
    QString RuntimeDir() const { return m_runtime.path() + "/velmora"; }

    CTunModel model;
    _TUNDATA *internet = nullptr;
    CWorkerPool pool; // last: its jobs reach the records
};

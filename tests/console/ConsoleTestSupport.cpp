/*
 * Keeps console tests from stalling and builds and reads back their bulk text. A guard's watchdog
 * thread aborts the process after 120 seconds unless the destructor sets the flag first, while
 * WaitUntil gives up after 30.
 */
#include "ConsoleTestSupport.h"

#include "console/OutBox.h"

#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// The thread is the last member declared, so the mutex, condition and flag exist before it starts.
CHangGuard::CHangGuard(const char *pszWhat)
    : m_thread([this, pszWhat] {
          std::unique_lock lock(m_mutex);
          if (!m_cvDone.wait_for(lock, std::chrono::seconds(120), [this] { return m_bDone; })) {
              std::fprintf(stderr, "HANG: %s did not finish\n", pszWhat);
              std::abort();
          }
      })
{
}

CHangGuard::~CHangGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_bDone = true;
    }
    m_cvDone.notify_all();
    m_thread.join();
}

bool WaitUntil(const std::function<bool()> &fnDone)
{
    return QTest::qWaitFor(fnDone, 30000);
}

QString TaggedLines(QChar tag, int nFirst, int nCount, int nWidth)
{
    QString strText;
    for (int n = nFirst; n < nFirst + nCount; ++n) {
        QString strLine = QStringLiteral("%1 %2 ").arg(tag).arg(n);
        // For tag x, number 1 and width 100: "x 1 " plus 96 x, then the break, 102 characters in
        // all.
        strText += strLine.leftJustified(nWidth, tag) + QStringLiteral("\r\n");
    }
    return strText;
}

QStringList ShownLines(const COutBox &box)
{
    QStringList aLines = box.toPlainText().split(u'\n');
    if (!aLines.isEmpty() && aLines.back().isEmpty())
        aLines.pop_back();
    return aLines;
}

#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class COutBox;

// Runs the event loop until the condition holds. The limit only keeps a broken
// console from hanging the run; a working one needs a small part of it.
bool WaitUntil(const std::function<bool()> &fnDone);

// Ends the test program with a message when the scope is not left in time: a
// deadlocked console would otherwise stop the run without a word.
class CHangGuard
{
public:
    explicit CHangGuard(const char *pszWhat);
    ~CHangGuard();

private:
    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    bool m_bDone = false;
    std::thread m_thread;
};

// Lines "<tag> <number> " padded with the tag's letter to nWidth characters, each
// ended by "\r\n"; what a client's progress output looks like in bulk.
QString TaggedLines(QChar tag, int nFirst, int nCount, int nWidth);

// The shown text split into lines, without the empty line after the last break.
QStringList ShownLines(const COutBox &box);

#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <mutex>

// Whether the ssh client said that the login itself was refused: the server
// turned every credential down (a wrong password, a password question the user
// cancelled, no key it takes) or the server's host key was not accepted. Such
// a failure repeats on every try, so the server is not connected again by
// itself; a link that broke or a server that is down may well come back.
//
// Fed with the client's standard error as it comes, in pieces of any size;
// the words are OpenSSH's own, which it prints whatever the locale.
class CLoginVerdict
{
public:
    // From the stderr reader.
    void Feed(QStringView text);
    // Called (on the stderr reader's thread) for every question to the user
    // that Feed counts. From any thread.
    void SetQuestionHandler(std::function<void()> fnQuestion);
    // Before each launch: what an earlier client said is no longer news.
    void Reset();
    // Once the login is proven, nothing the client or the server prints later
    // (a banner, a refused forward) makes it a refused login.
    void LoginProven();
    // From any thread.
    bool IsRefused() const { return m_bRefused.load(); }
    // Whether the user cancelled a question of the login (velmora-ssh then ends
    // it with kCancelLine): the user's own stop, not a refusal.
    bool IsCancelled() const { return m_bCancelled.load(); }
    // Whether the last launch got through its login.
    bool WasProven() const { return m_bProven.load(); }
    // How many times the password helper said it waits for the user's answer
    // (kQuestionLine), over every launch: a login that waits for the user.
    int Questions() const { return m_nQuestions.load(); }

    // What the password helper writes to the client's standard error when it
    // shows its dialog.
    static constexpr QStringView kQuestionLine = u"murmel: waiting for the user's answer";
    // What velmora-ssh writes when the user cancelled a question of the login.
    static constexpr QStringView kCancelLine = u"Login cancelled\n";

private:
    // The longest phrase looked for, less one character: a phrase split
    // between two pieces is still found.
    static constexpr qsizetype kCarry = 40;
    static_assert(kQuestionLine.size() - 1 <= kCarry);
    static_assert(kCancelLine.size() - 1 <= kCarry);

    int CountQuestions(const QString &strText);

    std::mutex m_lock;
    std::function<void()> m_fnQuestion; // under m_lock
    QString m_strCarry;
    bool m_bListening = true;
    std::atomic<bool> m_bRefused{false};
    std::atomic<bool> m_bCancelled{false};
    std::atomic<bool> m_bProven{false};
    std::atomic<int> m_nQuestions{0};
};

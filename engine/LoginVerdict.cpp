#include "engine/LoginVerdict.h"

#include <algorithm>

namespace {

// What OpenSSH's ssh prints when it gives up on the login (every method of the
// server refused, the questions cancelled, too many keys tried) or on the host
// key (unknown with StrictHostKeyChecking, or changed).
constexpr QStringView kRefusals[] = {
    u"Permission denied (",
    u"Too many authentication failures",
    u"No more authentication methods",
    u"Host key verification failed",
};

} // namespace

void CLoginVerdict::SetQuestionHandler(std::function<void()> fnQuestion)
{
    std::lock_guard lock(m_lock);
    m_fnQuestion = std::move(fnQuestion);
}

void CLoginVerdict::Feed(QStringView text)
{
    int nQuestions = 0;
    std::function<void()> fnQuestion;
    {
        std::lock_guard lock(m_lock);
        // Only the tail of the earlier piece plus this one is searched, so a flood
        // of output costs no more than one pass over it.
        QString strText = m_strCarry;
        strText.append(text);
        // The helper's line may reach the reader after the login was proven (its
        // output and the client's answer travel apart): it counts all the same.
        nQuestions = CountQuestions(strText);
        if (m_bListening && !m_bCancelled.load() && strText.contains(kCancelLine))
            m_bCancelled.store(true);
        bool bRefusal = false;
        if (m_bListening && !m_bRefused.load()) {
            for (const QStringView phrase : kRefusals)
                bRefusal = bRefusal || strText.contains(phrase);
        }
        if (bRefusal) {
            m_bRefused.store(true);
            m_strCarry.clear();
        } else {
            m_strCarry = strText.right(kCarry);
        }
        if (nQuestions > 0)
            fnQuestion = m_fnQuestion;
    }
    for (int i = 0; i < nQuestions && fnQuestion; ++i)
        fnQuestion();
}

void CLoginVerdict::Reset()
{
    std::lock_guard lock(m_lock);
    m_strCarry.clear();
    m_bListening = true;
    m_bRefused.store(false);
    m_bCancelled.store(false);
    m_bProven.store(false);
}

void CLoginVerdict::LoginProven()
{
    std::lock_guard lock(m_lock);
    // The carry stays: the helper's line may be split around this moment.
    m_bListening = false;
    m_bProven.store(true);
}

int CLoginVerdict::CountQuestions(const QString &strText)
{
    // A line that lay wholly in the carried tail was counted with the piece
    // before: only lines that reach into the new text count.
    qsizetype nFrom = std::max<qsizetype>(0, m_strCarry.size() - (kQuestionLine.size() - 1));
    for (int nCounted = 0;; ++nCounted) {
        const qsizetype nAt = strText.indexOf(kQuestionLine, nFrom);
        if (nAt < 0)
            return nCounted;
        m_nQuestions.fetch_add(1);
        nFrom = nAt + kQuestionLine.size();
    }
}

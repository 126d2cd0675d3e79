/*
 * Masks control characters, converts the line to the local encoding and writes it out under the
 * lock.
 */
#include "headless/LineWriter.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

QString CLineWriter::Printable(QStringView text)
{
    QString strOut;
    strOut.reserve(text.size());
    for (QChar ch : text) {
        const char16_t unit = ch.unicode();
        // A line feed inside the text is masked as well, so one call stays one line.
        const bool bControl = (unit < 0x20 && unit != u'\t') || (unit >= 0x7f && unit < 0xa0);
        strOut.append(bControl ? QChar(u'?') : ch);
    }
    return strOut;
}

void CLineWriter::WriteLine(QStringView line)
{
    QByteArray bytes = Printable(line).toLocal8Bit();
    bytes.append('\n');
    std::lock_guard guard(m_lock);
    qsizetype nDone = 0;
    // write() may take only part; nDone keeps the place for the rest.
    while (!m_bBroken && nDone < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + nDone, size_t(bytes.size() - nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_bBroken = true;
        else
            nDone += n;
    }
}

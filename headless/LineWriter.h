#pragma once

#include <QString>
#include <QStringView>

#include <mutex>

// Writes whole lines to one descriptor (standard output). Each line goes out in
// a single write under one lock, so lines of different servers, written from
// worker and reader threads at once, never mix.
class CLineWriter
{
public:
    explicit CLineWriter(int fd) : m_fd(fd) {}
    CLineWriter(const CLineWriter &) = delete;
    CLineWriter &operator=(const CLineWriter &) = delete;

    // Adds the line end. Once the descriptor refuses a write (a reader that went
    // away), every later line is dropped: the tunnels matter more than the log.
    void WriteLine(QStringView line);

    // The text as a terminal may show it: control characters other than the tab
    // become '?'. Server banners reach the log through the ssh client's standard
    // error, and an escape sequence from a remote host must not drive the
    // terminal of whoever reads the log.
    static QString Printable(QStringView text);

private:
    const int m_fd;
    std::mutex m_lock;
    bool m_bBroken = false;
};

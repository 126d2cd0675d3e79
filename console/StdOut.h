#pragma once

#include <QString>
#include <QStringView>

#include <cstdarg>
#include <stop_token>
#include <utility>

// The output interface of a console: the session engine writes every line through
// it, from any thread. A single write is never interleaved with another writer's.
class CStdOut
{
public:
    virtual ~CStdOut() = default;

    // printf rules on 16-bit text: the format is UTF-8, %s takes UTF-8 text and %ls
    // takes UTF-16 text (const char16_t *, e.g. qUtf16Printable). Both return the
    // number of 16-bit characters formatted, whether or not a console still shows them.
    // No format attribute: the compiler would take %ls for wchar_t text.
    int Printf(const char *pszFormat, ...);
    int VPrintf(const char *pszFormat, va_list args);

    // The type-safe form: writes the text as it is.
    void Print(QStringView text) { Write(text); }
    // The same, but once stop is requested the write no longer waits for room in
    // a full console: what does not fit then is dropped. For writers that a
    // teardown must never wait for.
    void Print(QStringView text, std::stop_token stop) { WriteUntil(text, std::move(stop)); }

protected:
    virtual void Write(QStringView text) = 0;
    // A console that can make a writer wait overrides this.
    virtual void WriteUntil(QStringView text, std::stop_token) { Write(text); }
};

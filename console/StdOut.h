#pragma once

#include <QString>
#include <QStringView>

#include <cstdarg>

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

protected:
    virtual void Write(QStringView text) = 0;
};

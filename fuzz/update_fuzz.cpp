// Threat model: the update page and the updater's signature file come from the
// network, from the maker's server or from anyone between it and the user. The
// page is searched for the updater's link; the signature file is read and checked
// against a fixed public key. Whatever the bytes, the search must end, must not
// crash, read outside the page or hit undefined behaviour, and a link it reports
// must be what the page's anchor held: text exactly "Fetchling", an href without a
// double quote. No input may pass as a valid signature: the key's secret half is
// not here, so an accepted signature would be a forgery.
//
// Input: the same bytes serve as the page (read as ISO-8859-1, as the web update
// reads it) and as the signature file of a fixed small file.

#include "update/MinisignVerifier.h"
#include "update/UpdaterLink.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// In-memory files, reached by path through /proc.
struct SMemFile
{
    explicit SMemFile(const char *pszName) : fd(::memfd_create(pszName, 0)) {}
    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd); }
    void Set(const uint8_t *pData, size_t nSize) const
    {
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pData, nSize, 0) != ssize_t(nSize))
            std::abort();
    }
    int fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    const QString strPage =
        QString::fromLatin1(reinterpret_cast<const char *>(pData), qsizetype(nSize));
    CMatch<char16_t> match;
    QString strHref, strLinkText;
    if (FindUpdaterLink(match, strPage, strHref, strLinkText)) {
        if (strLinkText != QLatin1String("Fetchling") || strHref.isEmpty() ||
            strHref.contains(QLatin1Char('"')))
            std::abort();
        const QString strAddress =
            UpdaterDownloadAddress(QStringLiteral("http://h/upd/update.htm"), strHref);
        if (!strAddress.endsWith(strHref))
            std::abort();
    }

    static const SMemFile file("updater"), signature("signature");
    static const bool bReady = [] {
        static const uint8_t aUpdater[] = "#!/bin/sh\nexit 0\n";
        file.Set(aUpdater, sizeof aUpdater - 1);
        return true;
    }();
    (void)bReady;
    signature.Set(pData, nSize);
    // A key whose secret half nobody has: no input may pass as its signature.
    static const CMinisignVerifier verifier(
        {QStringLiteral("RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYnP")});
    if (verifier.VerifyFile(file.Path(), signature.Path()))
        std::abort();
    return 0;
}

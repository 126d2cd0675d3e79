#include "update/UpdaterLink.h"

#include <QUrl>

bool FindUpdaterLink(CMatch<char16_t> &match, const QString &strPage, QString &strHref,
                     QString &strLinkText)
{
    int32_t nPos = 0;
    for (;;) {
        // The page comes from the network: the patterns below bound every field by
        // its delimiters, and each pass starts after the previous anchor's end.
        match.Compile(u"<[ \t]*a[ \t]+href[ \t]*=[ \t]*\"\\c[^\"]+\\c\"[ \t]*>", true);
        if (!match.Find(strPage, nPos, &nPos))
            return false;
        const QString strAnchorHref = match.GetCapture(strPage, 1, 2);

        const int32_t nTextStart = nPos;
        match.Compile(u"</a>", true);
        if (!match.Find(strPage, nTextStart, &nPos))
            return false;
        QString strText = strPage.mid(nTextStart, nPos - 4 - nTextStart);

        strText.remove(QLatin1Char('\r'));
        strText.remove(QLatin1Char('\n'));
        // Each search may resume where the last tag was: the leftmost tag is removed
        // first, and no tag can start before it afterwards (a "<" there would have
        // begun an earlier match), so the result equals searching from the start
        // every time, without going over the text again for every tag.
        match.Compile(u"\\c<[^>]+>\\c", true);
        int32_t nTagFrom = 0;
        while (nTagFrom < strText.size() && match.Find(strText, nTagFrom)) {
            nTagFrom = match.GetMark(1);
            strText.remove(nTagFrom, match.GetMark(2) - nTagFrom);
        }
        // "&amp;" last, so that "&amp;lt;" stays "&lt;".
        strText.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        strText.replace(QLatin1String("&lt;"), QLatin1String("<"));
        strText.replace(QLatin1String("&gt;"), QLatin1String(">"));
        strText.replace(QLatin1String("&quot;"), QLatin1String("\""));
        strText.replace(QLatin1String("&amp;"), QLatin1String("&"));

        match.Compile(u"^Fetchling$", false);
        if (match.Find(strText, 0)) {
            strHref = strAnchorHref;
            strLinkText = strText;
            return true;
        }
    }
}

QString UpdaterDownloadAddress(const QString &strUrl, const QString &strHref)
{
    if (!QUrl(strHref, QUrl::TolerantMode).scheme().isEmpty())
        return strHref;
    return strUrl.left(strUrl.lastIndexOf(QLatin1Char('/')) + 1) + strHref;
}

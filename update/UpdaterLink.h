#pragma once

#include "pattern/Match.h"

#include <QString>

// Looks through the update page for the first anchor whose text, once its tags,
// line breaks and five entities are taken out, is exactly "Fetchling". True with
// href (the attribute value as written) and linkText of that anchor; false when no
// anchor qualifies or an anchor has no closing "</a>". match is used for the
// searches and left holding the last pattern.
bool FindUpdaterLink(CMatch<char16_t> &match, const QString &strPage, QString &strHref,
                     QString &strLinkText);

// Where the updater is fetched from: an href with a scheme of its own ("https://
// mirror/fetchling") is used as it stands; any other href is appended to the page's
// folder, strUrl up to and including its last "/", exactly as written. Absolute links
// are honoured because the file they name is started only when its signature
// verifies, and an address that is not http or https is refused by the download.
QString UpdaterDownloadAddress(const QString &strUrl, const QString &strHref);

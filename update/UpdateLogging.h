#pragma once

#include <QLoggingCategory>
#include <QString>

// The web update's diagnostics (velmora.update): each fetch with its outcome and
// the updater's check and start. Silent below warnings until the user turns it on:
// QT_LOGGING_RULES="velmora.update.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// An address as a trace may show it: without the user name and password an
// address may carry, and without its query and fragment, which may hold a token;
// "<no usable address>" for a text without a host.
QString TraceableUrl(const QString &strUrl);

#pragma once

#include <QString>

class QWidget;

// Types keys into a shown dialog, as a person at the keyboard would: every
// character goes to the widget that has the focus at that moment; "\n" is
// Return, "\t" Tab, "\x1b" Esc, " " the space bar. Only for runs on Qt's
// offscreen platform, where no person can type: a test answers the dialog of a
// real murmel process through MURMEL_TEST_KEYS.
class CKeyScript
{
public:
    // The script of this run, or an empty string: set only on the offscreen platform.
    static QString FromEnvironment();

    // Starts typing strKeys into pDialog once it is shown and active.
    static void Schedule(QWidget *pDialog, const QString &strKeys);
};

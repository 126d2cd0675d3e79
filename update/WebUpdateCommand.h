#pragma once

class CProgressDlg;
class QWidget;

// The Help menu's "Web Update" command (32772): shows the progress dialog centred
// over pMainWindow and starts the worker that runs the web update and then closes
// the dialog. Returns at once, with the dialog, which deletes itself when the run
// ends (hold it in a QPointer); null when no worker could be started. Deleting
// pMainWindow ends a run that is still going. Window thread.
//
// One run at a time: both would write the same updater file. While a run is going
// the command only brings its dialog to the front and returns it.
CProgressDlg *OnWebUpdate(QWidget *pMainWindow);

// Whether a run is going, for the command's enabled state. Window thread.
bool IsWebUpdateRunning();

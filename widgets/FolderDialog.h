#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The folder browser of the start-up's search for the programs and of the web
// update: a folder dialog (never the desktop's own, which offers no such control)
// with the instruction above the folders, the selected folder's path in a status
// line below them, and, when m_strCheckFile is set, a Choose button that is
// enabled only while the selected folder holds that file.
class CFolderDialog : public QFileDialog
{
    Q_OBJECT

public:
    CFolderDialog(QWidget *pOwner, const QString &strInstruction, const QString &strInitialFolder);

    // The browser without its New Folder button (and without renaming or deleting).
    void SetNoNewFolderButton(bool bNoNewFolder);
    // Opens at m_strInitialFolder (the current folder when empty) and runs modally;
    // the chosen folder, or empty when the user cancels.
    QString Browse();

    // Opens the folder in the browser, as a user's click would.
    void SelectFolder(const QString &strFolder);
    // The folder the Choose button would return now, and whether it may.
    QString SelectedFolder() const;
    bool HoldsCheckFile(const QString &strFolder) const;
    QPushButton *ChooseButton() const;
    bool IsChooseEnabled() const;
    QString StatusText() const;
    QString InstructionText() const;

    // Tests answer in place of the person: while a hook is set, Browse gives it the
    // browser, opened at its initial folder but not shown, and returns what the
    // hook returns. Window thread only, like the browser itself.
    using BrowseHook = std::function<QString(CFolderDialog &)>;
    static void SetBrowseHook(BrowseHook hook);

    QString m_strInitialFolder; // selected when the browser opens; empty: the current folder
    QString m_strCheckFile;     // a file the chosen folder must hold; empty: any folder

public Q_SLOTS:
    void accept() override;

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;
    void showEvent(QShowEvent *pEvent) override;

private:
    void AddTextLines(const QString &strInstruction);
    void OnSelectionChanged();

    QLabel *m_pInstruction = nullptr;
    QLabel *m_pStatus = nullptr;
    bool m_bUpdating = false;
};

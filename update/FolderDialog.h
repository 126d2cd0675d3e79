#pragma once

#include <QFileDialog>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

// The folder browser: a folder dialog (never the desktop's own, so that it behaves
// the same everywhere) with an instruction text above the folders, the selected
// folder's path in a status line below them, and, when m_strCheckFile is set, a
// Choose button that is enabled only while the selected folder holds that file.
//
// Tests answer the browser instead of a person: SetNextAnswer() queues folders (an
// empty one cancels) that the next Browse() calls return at once without showing
// anything; TakeRequests() lists what every Browse() was asked.
class CFolderDialog : public QFileDialog
{
    Q_OBJECT

public:
    struct SRequest
    {
        QString strInstruction;
        QString strInitialFolder;
        QString strCheckFile;
    };

    CFolderDialog(QWidget *pOwner, const QString &strInstruction, const QString &strInitialFolder);

    // The browser without its New Folder button (and without renaming or deleting).
    void SetNoNewFolderButton(bool bNoNewFolder);
    // Runs the browser modally; the chosen folder, or empty when the user cancels.
    QString Browse();

    // The folder the Choose button would return now, and whether it may.
    QString SelectedFolder() const;
    bool HoldsCheckFile(const QString &strFolder) const;
    QPushButton *ChooseButton() const;
    QString StatusText() const;
    QString InstructionText() const;

    static void SetNextAnswer(const QString &strFolder);
    static std::vector<SRequest> TakeRequests();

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

#pragma once

#include <QFileDialog>

#include <functional>

class QLabel;

// A folder browser that can insist on a file: its Choose button is enabled only
// while the selected folder holds m_strCheckFile, and the selected path is shown
// in its status line. Never the platform's native dialog, which offers no such
// control.
class CFolderDialog : public QFileDialog
{
    Q_OBJECT

public:
    CFolderDialog(QWidget *pOwner, const QString &strText, const QString &strInitialFolder);

    // Shows the dialog; the chosen folder, or empty when the user cancelled.
    QString Run();

    // Opens the folder in the browser, as a user's click would.
    void SelectFolder(const QString &strFolder);
    // The folder that Choose would return now.
    QString SelectedFolder() const { return m_strSelected; }
    bool IsChooseEnabled() const;
    QString StatusText() const;

    // Tests answer in place of the user: the hook gets the dialog, set up but not
    // shown, and returns what Run returns.
    using RunHook = std::function<QString(CFolderDialog &)>;
    static void SetRunHook(RunHook hook);

    QString m_strInitialFolder;
    QString m_strCheckFile;

public Q_SLOTS:
    void accept() override;

private:
    void OnSelectionChanged(const QString &strPath);
    bool HoldsCheckFile(const QString &strFolder) const;
    void UpdateChooseButton();

    QLabel *m_pStatus;
    QString m_strSelected;
};

/*
 * Extends Qt's own file dialog into a folder browser whose Choose button depends on a file in the
 * selected folder. Signals from the browser lead to OnSelectionChanged, which updates
 * m_strSelected, the status line and the button together. HoldsCheckFile is the one test behind
 * both the button and accept(). Run returns m_strSelected, or the answer of the hook if one is
 * set.
 */
#include "app/FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// A single hook shared by every dialog of the process, created on first use and empty until
// SetRunHook.
CFolderDialog::RunHook &Hook()
{
    static CFolderDialog::RunHook hook;
    return hook;
}

} // namespace

CFolderDialog::CFolderDialog(QWidget *pOwner, const QString &strText,
                             const QString &strInitialFolder)
    : QFileDialog(pOwner), m_strInitialFolder(strInitialFolder), m_pStatus(new QLabel)
{
    // Must come first: the grid layout and the button box used below exist only in Qt's own
    // dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, tr("Choose"));
    // Only the first line of the text fits a title; "Pick a folder\nIt must exist" gives "Pick a
    // folder".
    setWindowTitle(strText.section(u'\n', 0, 0));

    // The instruction above the browser's own controls, the status line below.
    if (auto *pGrid = qobject_cast<QGridLayout *>(layout())) {
        auto *pText = new QLabel(strText);
        pText->setWordWrap(true);
        pGrid->addWidget(pText, pGrid->rowCount(), 0, 1, pGrid->columnCount());
        m_pStatus->setTextFormat(Qt::PlainText);
        // rowCount() is read again here, so the status line takes the row after the text and does
        // not overlap it.
        pGrid->addWidget(m_pStatus, pGrid->rowCount(), 0, 1, pGrid->columnCount());
    }

    // Queued, so that this runs after the dialog's own update of the button.
    connect(this, &QFileDialog::directoryEntered, this, &CFolderDialog::OnSelectionChanged,
            Qt::QueuedConnection);
    connect(this, &QFileDialog::currentChanged, this, &CFolderDialog::OnSelectionChanged,
            Qt::QueuedConnection);

    const QString strStart =
        m_strInitialFolder.isEmpty() ? QDir::currentPath() : m_strInitialFolder;
    setDirectory(strStart);
    // Called directly so that the selection is set before any signal arrives. m_strCheckFile is
    // still empty now, which enables the button; Run tests again.
    OnSelectionChanged(QFileInfo(strStart).absoluteFilePath());
}

void CFolderDialog::SetRunHook(RunHook hook)
{
    Hook() = std::move(hook);
}

QString CFolderDialog::Run()
{
    // The caller sets the check file after construction.
    UpdateChooseButton();
    if (Hook())
        return Hook()(*this);
    if (exec() != QDialog::Accepted)
        return {};
    return m_strSelected;
}

void CFolderDialog::SelectFolder(const QString &strFolder)
{
    setDirectory(strFolder);
    OnSelectionChanged(QFileInfo(strFolder).absoluteFilePath());
}

bool CFolderDialog::IsChooseEnabled() const
{
    // The button is looked up by its standard role Open; "Choose" is only its label.
    auto *pBox = findChild<QDialogButtonBox *>();
    QPushButton *pChoose = pBox ? pBox->button(QDialogButtonBox::Open) : nullptr;
    return pChoose && pChoose->isEnabled();
}

QString CFolderDialog::StatusText() const
{
    return m_pStatus->text();
}

void CFolderDialog::OnSelectionChanged(const QString &strPath)
{
    // A file highlighted in the list leaves the folder around it selected.
    const QFileInfo info(strPath);
    // With /a/b/notes.txt highlighted, the selection is the browser's folder /a/b. A path that
    // does not exist ends there too.
    m_strSelected = info.isDir() ? info.absoluteFilePath() : directory().absolutePath();
    m_pStatus->setText(m_strSelected);
    UpdateChooseButton();
}

bool CFolderDialog::HoldsCheckFile(const QString &strFolder) const
{
    // Without a check file every folder passes. A folder that bears the file's name does not count
    // as the file.
    return m_strCheckFile.isEmpty() || QFileInfo(QDir(strFolder), m_strCheckFile).isFile();
}

void CFolderDialog::UpdateChooseButton()
{
    auto *pBox = findChild<QDialogButtonBox *>();
    if (QPushButton *pChoose = pBox ? pBox->button(QDialogButtonBox::Open) : nullptr)
        pChoose->setEnabled(HoldsCheckFile(m_strSelected));
}

void CFolderDialog::accept()
{
    // Typing a path and pressing Enter does not pass the button's state.
    if (!HoldsCheckFile(m_strSelected)) {
        UpdateChooseButton();
        return;
    }
    // Skips QFileDialog::accept, which would evaluate the name field; the result is m_strSelected
    // alone.
    QDialog::accept();
}

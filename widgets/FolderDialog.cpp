/*
 * Turns Qt's own file dialog into a folder browser that can insist on a certain file in the chosen
 * folder. Changes of selection, folder or typed name lead to OnSelectionChanged, which rewrites
 * the status line and sets the Choose button. The event filter and accept apply the same
 * HoldsCheckFile test, since the base dialog can enable its button or accept by itself. Browse
 * ties this together: it opens the initial folder, then runs the dialog or hands it to the hook.
 */
#include "widgets/FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Touched on the window thread only, like the dialogs themselves.
CFolderDialog::BrowseHook &Hook()
{
    static CFolderDialog::BrowseHook hook;
    return hook;
}

} // namespace

CFolderDialog::CFolderDialog(QWidget *pOwner, const QString &strInstruction,
                             const QString &strInitialFolder)
    : QFileDialog(pOwner), m_strInitialFolder(strInitialFolder)
{
    setWindowTitle(QStringLiteral("Browse For Folder"));
    // Must come before the lookups below: the layout, the button and the name field they adapt
    // belong to Qt's widget dialog, not to a native one.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    AddTextLines(strInstruction);

    if (QPushButton *pChoose = ChooseButton())
        pChoose->installEventFilter(this);
    // The signals' arguments are dropped; the slot reads the selection afresh, so it doesn't
    // matter which signal came or how often.
    connect(this, &QFileDialog::currentChanged, this, &CFolderDialog::OnSelectionChanged);
    connect(this, &QFileDialog::directoryEntered, this, &CFolderDialog::OnSelectionChanged);
    if (auto *pEdit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        connect(pEdit, &QLineEdit::textChanged, this, &CFolderDialog::OnSelectionChanged);
    // A folder set by setDirectory() (the initial one, for example) announces itself
    // only through the dialog's folder model.
    if (auto *pModel = findChild<QFileSystemModel *>()) {
        connect(pModel, &QFileSystemModel::rootPathChanged, this,
                &CFolderDialog::OnSelectionChanged);
        connect(pModel, &QFileSystemModel::directoryLoaded, this,
                &CFolderDialog::OnSelectionChanged);
    }
}

void CFolderDialog::showEvent(QShowEvent *pEvent)
{
    QFileDialog::showEvent(pEvent);
    OnSelectionChanged();
}

// The instruction goes above everything the dialog already lays out, the status
// line below it.
void CFolderDialog::AddTextLines(const QString &strInstruction)
{
    m_pInstruction = new QLabel(strInstruction, this);
    m_pInstruction->setTextFormat(Qt::PlainText);
    m_pStatus = new QLabel(this);
    m_pStatus->setTextFormat(Qt::PlainText);
    auto *pGrid = qobject_cast<QGridLayout *>(layout());
    // Without a grid both labels still exist as children, so the later uses of their pointers stay
    // valid.
    if (!pGrid)
        return;
    // A grid layout can't insert a row, so every item is taken out and put back one row lower. The
    // position is read first because takeAt removes the item from the grid.
    std::vector<std::tuple<QLayoutItem *, int, int, int, int>> aItems;
    while (pGrid->count() > 0) {
        int nRow, nColumn, nRows, nColumns;
        pGrid->getItemPosition(0, &nRow, &nColumn, &nRows, &nColumns);
        aItems.emplace_back(pGrid->takeAt(0), nRow, nColumn, nRows, nColumns);
    }
    const int nColumnCount = pGrid->columnCount();
    pGrid->addWidget(m_pInstruction, 0, 0, 1, nColumnCount);
    int nLastRow = 0;
    for (const auto &[pItem, nRow, nColumn, nRows, nColumns] : aItems) {
        pGrid->addItem(pItem, nRow + 1, nColumn, nRows, nColumns);
        // nRow + nRows is the last row an item covers after the shift: one from row 2 spanning 2
        // rows now fills rows 3 and 4, so the status line goes to row 5 if nothing reaches lower.
        nLastRow = std::max(nLastRow, nRow + nRows);
    }
    pGrid->addWidget(m_pStatus, nLastRow + 1, 0, 1, nColumnCount);
}

void CFolderDialog::SetNoNewFolderButton(bool bNoNewFolder)
{
    setOption(QFileDialog::ReadOnly, bNoNewFolder);
    if (auto *pButton = findChild<QToolButton *>(QStringLiteral("newFolderButton")))
        pButton->setVisible(!bNoNewFolder);
}

QPushButton *CFolderDialog::ChooseButton() const
{
    auto *pBox = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return pBox ? pBox->button(QDialogButtonBox::Open) : nullptr;
}

QString CFolderDialog::SelectedFolder() const
{
    // With nothing selected, the folder being viewed counts as the choice.
    const QStringList aSelected = selectedFiles();
    return aSelected.isEmpty() ? directory().absolutePath() : aSelected.first();
}

bool CFolderDialog::HoldsCheckFile(const QString &strFolder) const
{
    // An empty name accepts any folder. Otherwise the name is looked up directly inside the
    // folder: "velmora" in /opt/app means /opt/app/velmora, and subfolders are not searched.
    return m_strCheckFile.isEmpty() || QFileInfo::exists(QDir(strFolder).filePath(m_strCheckFile));
}

bool CFolderDialog::IsChooseEnabled() const
{
    const QPushButton *pChoose = ChooseButton();
    return pChoose && pChoose->isEnabled();
}

QString CFolderDialog::StatusText() const
{
    return m_pStatus->text();
}

QString CFolderDialog::InstructionText() const
{
    return m_pInstruction->text();
}

void CFolderDialog::OnSelectionChanged()
{
    const QString strFolder = SelectedFolder();
    m_pStatus->setText(QDir::toNativeSeparators(strFolder));
    if (QPushButton *pChoose = ChooseButton()) {
        // setEnabled delivers EnabledChange to eventFilter before it returns; the flag marks the
        // change as this class's own.
        m_bUpdating = true;
        pChoose->setEnabled(HoldsCheckFile(strFolder));
        m_bUpdating = false;
    }
}

// The file dialog enables its button by its own rules whenever it likes; while the
// selected folder lacks the check file, every such enabling is taken back.
bool CFolderDialog::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pEvent->type() == QEvent::EnabledChange && !m_bUpdating) {
        auto *pButton = qobject_cast<QPushButton *>(pWatched);
        // The event arrives after the change, so isEnabled() already gives the new state. Only an
        // enabling is undone; when the base dialog disables the button, that stands.
        if (pButton && pButton->isEnabled() && !HoldsCheckFile(SelectedFolder())) {
            m_bUpdating = true;
            pButton->setEnabled(false);
            m_bUpdating = false;
        }
    }
    return QFileDialog::eventFilter(pWatched, pEvent);
}

void CFolderDialog::accept()
{
    // Enter in the name field accepts without the button.
    if (!HoldsCheckFile(SelectedFolder()))
        return;
    // The base class still makes its own checks and may keep the dialog open.
    QFileDialog::accept();
}

void CFolderDialog::SelectFolder(const QString &strFolder)
{
    setDirectory(strFolder);
    // Refreshes directly, so the status line and button are right even if the folder was already
    // open and no signal comes.
    OnSelectionChanged();
}

QString CFolderDialog::Browse()
{
    SelectFolder(m_strInitialFolder.isEmpty() ? QDir::currentPath() : m_strInitialFolder);
    // Asked only after SelectFolder, so the hook finds the path, status line and button as a user
    // would.
    if (Hook())
        return Hook()(*this);
    // The owner may go while the browser is open, and take the browser with it.
    const QPointer<CFolderDialog> pSelf(this);
    // pSelf is tested before any member is used again; a browser that was destroyed gives the same
    // empty result as a cancelled one.
    if (exec() != QDialog::Accepted || !pSelf)
        return {};
    return SelectedFolder();
}

void CFolderDialog::SetBrowseHook(BrowseHook hook)
{
    Hook() = std::move(hook);
}

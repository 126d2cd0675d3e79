#include "update/ProgressDlg.h"

#include "update/WebUpdateThread.h"
#include "widgets/DialogUnits.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

// The bar counts in int; the low half of a 64-bit size, kept within its range.
int BarValue(int64_t nValue)
{
    return int(std::min<uint32_t>(uint32_t(nValue), INT_MAX));
}

// The path of an open file, as the system names it.
QString FileNameOf(int fd)
{
    char szPath[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t nLength = ::readlink(link.constData(), szPath, sizeof szPath);
    if (nLength <= 0 || size_t(nLength) >= sizeof szPath)
        return {};
    return QString::fromLocal8Bit(szPath, nLength);
}

} // namespace

CProgressDlg::CProgressDlg(QWidget *pMainWindow)
    : QDialog(pMainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    m_hAbort.Create();
    setWindowTitle(QStringLiteral("Copy"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    // The template's font, 8 point "Microsoft Sans Serif" (the system puts its sans
    // font in); the template is laid out in dialog units of it.
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    const CDialogUnits units(font);
    setFixedSize(units.Rect(0, 0, 187, 81).size());

    m_pText = new QLabel(QStringLiteral("Static"), this);
    m_pText->setObjectName(QStringLiteral("1011"));
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setWordWrap(true);
    m_pText->setGeometry(units.Rect(7, 7, 173, 27));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1010"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setGeometry(units.Rect(7, 41, 173, 11));
    m_pAbort = new QPushButton(QStringLiteral("Abort"), this);
    m_pAbort->setObjectName(QStringLiteral("1012"));
    m_pAbort->setGeometry(units.Rect(61, 57, 64, 17));
    connect(m_pAbort, &QPushButton::clicked, this, &CProgressDlg::OnAbort);

    if (pMainWindow) {
        const QRect main = pMainWindow->frameGeometry();
        const QSize size = frameGeometry().size();
        move(main.left() + (main.width() - size.width()) / 2,
             main.top() + (main.height() - size.height()) / 2);
    }
}

CProgressDlg::~CProgressDlg()
{
    // The worker may still wait for the network or for this thread: end its waits
    // and let it finish while the dialog it reports to still exists.
    m_hAbort.Signal();
    m_pWorker.reset();
}

bool CProgressDlg::StartWorker(std::unique_ptr<CWebUpdateThread> pWorker)
{
    m_pWorker = std::move(pWorker);
    return m_pWorker->Start();
}

void CProgressDlg::PostClose()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bClosing = true;
            close();
        },
        Qt::QueuedConnection);
}

void CProgressDlg::closeEvent(QCloseEvent *pEvent)
{
    // Without a close box only the worker closes the dialog; a close asked for by
    // the window system would leave the worker without its dialog.
    if (!m_bClosing) {
        pEvent->ignore();
        return;
    }
    QDialog::closeEvent(pEvent);
}

void CProgressDlg::reject()
{
    // Escape is Abort; the dialog stays until the worker has ended the run and
    // closes it, which comes here too.
    if (m_bClosing)
        QDialog::reject();
    else
        OnAbort();
}

void CProgressDlg::OnAbort()
{
    m_hAbort.Signal();
}

void CProgressDlg::ShowText()
{
    std::lock_guard lock(m_textMutex);
    m_pText->setText(m_strText);
}

void CProgressDlg::PostPosition(int64_t nPosition)
{
    // Only the latest position matters: one update at a time is queued.
    m_nPosition = BarValue(nPosition);
    if (m_bPositionPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bPositionPosted = false;
            m_progress->setValue(m_nPosition);
        },
        Qt::QueuedConnection);
}

EProgressAnswer CProgressDlg::Report(const SDownloadProgress &progress)
{
    if (progress.eStage == SDownloadProgress::EStage::Start) {
        const int nMaximum = BarValue(progress.nTotal);
        QMetaObject::invokeMethod(
            this, [this, nMaximum] { m_progress->setRange(0, nMaximum); }, Qt::QueuedConnection);
        PostPosition(progress.nReceived);
        const QString strName = FileNameOf(progress.nFileFd);
        if (!strName.isEmpty()) {
            {
                std::lock_guard lock(m_textMutex);
                m_strText = QStringLiteral("Updating %1").arg(strName);
            }
            QMetaObject::invokeMethod(this, &CProgressDlg::ShowText, Qt::QueuedConnection);
        }
        return EProgressAnswer::Continue;
    }
    PostPosition(progress.nReceived);
    return m_hAbort.IsSignalled() ? EProgressAnswer::Cancel : EProgressAnswer::Continue;
}

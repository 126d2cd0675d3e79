/*
 * Builds the about box in one go: the constructor lays out a picture, a version line, a credits
 * line and an OK button, then calls OnInitDialog to fill in the real version. Positions and sizes
 * are given in dialog units and converted through the dialog's own font, so the layout grows with
 * it. The widgets have the dialog as parent, which deletes them.
 */
#include "app/AboutDlg.h"

#include "resources/ImageStrip.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "widgets/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget *pParent) : QDialog(pParent), m_pVersion(new QLabel(this))
{
    setWindowTitle(tr("About Velmora"));
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const CDialogUnits dlu(font());
    setFixedSize(dlu.X(170), dlu.Y(67));

    auto *pPicture = new QLabel(this);
    pPicture->setGeometry(dlu.Rect(7, 7, 32, 30));
    pPicture->setAlignment(Qt::AlignCenter);
    // Index 1 is used below, so a strip with fewer than two pictures leaves the label empty.
    const QList<QIcon> aImages = ImageStrip::Load(IDB_TUNNEL_IMAGES);
    // The server's picture: the program is about servers.
    if (aImages.size() > 1) {
        // The strip holds 16 and 32 pixel pictures; the box shows the larger one at
        // full size whatever the screen's pixel density.
        QPixmap picture = aImages[1].pixmap(QSize(16, 16), 2.0);
        // The pixmap arrives marked with ratio 2.0, under which 32 pixels count as 16 units. With
        // the ratio back at 1.0 they count as 32 and fill the size asked for in scaled().
        picture.setDevicePixelRatio(1.0);
        pPicture->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    // Wider than the template so that the text is not clipped with larger fonts.
    m_pVersion->setObjectName(QStringLiteral("IDC_VERSION"));
    m_pVersion->setGeometry(dlu.Rect(45, 14, 122, 9));
    m_pVersion->setAlignment(Qt::AlignCenter);
    m_pVersion->setTextFormat(Qt::PlainText);
    m_pVersion->setText(QStringLiteral("Velmora, Version 1.0"));

    auto *pCredits = new QLabel(StringTable::Load(IDS_ABOUT_CREDITS), this);
    pCredits->setObjectName(QStringLiteral("IDC_CREDITS"));
    pCredits->setGeometry(dlu.Rect(45, 25, 122, 9));
    pCredits->setAlignment(Qt::AlignCenter);
    pCredits->setTextFormat(Qt::PlainText);

    auto *pOk = new QPushButton(tr("OK"), this);
    pOk->setGeometry(dlu.Rect(113, 46, 50, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    // Has to come after m_pVersion is set up, because it replaces the text given there.
    OnInitDialog();
}

std::array<int, 4> CAboutDlg::GetFileVersion()
{
    return {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH,
            VELMORA_VERSION_TWEAK};
}

void CAboutDlg::OnInitDialog()
{
    const std::array<int, 4> aVersion = GetFileVersion();
    m_strVersion = QString::asprintf("Velmora, Version %d.%d.%d.%d", aVersion[0], aVersion[1],
                                     aVersion[2], aVersion[3]);
    m_pVersion->setText(m_strVersion);
}

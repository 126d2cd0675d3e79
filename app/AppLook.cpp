/*
 * Turns a look id into a widget style and a palette for the whole application, and keeps the
 * chosen id in the settings. Apply fetches a LookColours row from ColoursOf, sets the style and
 * then the palette that PaletteOf derives from the row. Load and Store share one key and one
 * settings location. Neither checks the id, so a caller that needs a valid one asks IsLook.
 */
#include "app/AppLook.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace {

const QString kKey = QStringLiteral("Workspace/ApplicationLook");

// One look as a style name for QStyleFactory and five colours written as 0xRRGGBB. The missing
// alpha byte does no harm, since QColor built from a QRgb ignores it and is opaque.
struct LookColours
{
    const char *pszStyle;
    QRgb window; // frames, bars, dialogs
    QRgb base;   // text areas and the tree
    QRgb button;
    QRgb highlight; // selection and hover
    QRgb text;      // text on window and buttons
};

// Windows 2000 is the classic grey; the Office 2007 styles carry their colour in the
// frame and bars, as the originals did.
LookColours ColoursOf(int nLook)
{
    // The ids handled here must match the range in IsLook; a look added to one needs the other
    // changed too.
    switch (nLook) {
    case 210:
        return {"Windows", 0xd4d0c8, 0xffffff, 0xd4d0c8, 0x0a246a, 0x000000};
    case 211:
        return {"Fusion", 0xf7f6f3, 0xffffff, 0xeeede5, 0xb6bdd2, 0x000000};
    case 212:
        return {"Windows", 0xece9d8, 0xffffff, 0xf4f3ee, 0x316ac5, 0x000000};
    case 213:
        return {"Fusion", 0xc4daf9, 0xffffff, 0xe3effe, 0xffd496, 0x000000};
    case 214:
        return {"Fusion", 0xeeede5, 0xffffff, 0xf5f4ef, 0xc1d2ee, 0x000000};
    case 215:
        return {"Fusion", 0xbfdbff, 0xffffff, 0xdbe8f9, 0xffe38f, 0x15428b};
    case 216:
        return {"Fusion", 0x535353, 0xf0f0f0, 0x6d6d6d, 0xffc55d, 0xffffff};
    case 217:
        return {"Fusion", 0xd8dbe3, 0xffffff, 0xe9ebef, 0xffe38f, 0x000000};
    case 218:
        return {"Fusion", 0xc9d8e4, 0xffffff, 0xe1ebf4, 0x8cc2e8, 0x0f3a5f};
    default:
        return {"Fusion", 0xe4ecf7, 0xffffff, 0xf0f4fa, 0xffe38f, 0x000000};
    }
}

QPalette PaletteOf(const LookColours &look)
{
    QPalette palette;
    const QColor window(look.window), base(look.base), button(look.button), text(look.text);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, base.darker(105));
    // Text areas stay light in every look, so their text stays black.
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(look.highlight));
    // Picks the readable text colour from the highlight's HSL lightness, the mean of its largest
    // and smallest channel. 0x316ac5 gives (197 + 49) / 2 = 123 and so white text; 0xffd496 gives
    // (255 + 150) / 2 = 202 and so black.
    palette.setColor(QPalette::HighlightedText,
                     QColor(look.highlight).lightness() > 150 ? Qt::black : Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xffffe1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // The bevel shades come from the button colour, so raised and sunken edges follow the look.
    palette.setColor(QPalette::Light, button.lighter(150));
    palette.setColor(QPalette::Midlight, button.lighter(115));
    palette.setColor(QPalette::Mid, button.darker(130));
    palette.setColor(QPalette::Dark, button.darker(160));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Light text, as the white of look 216, is dimmed from its own colour; dark text turns mid
    // grey. The setColor calls without a group write every group, so the disabled colours must be
    // set after them.
    const QColor disabled = text.lightness() > 128 ? text.darker(160) : QColor(0x808080);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x808080));
    return palette;
}

} // namespace

namespace AppLook {

bool IsLook(int nLook)
{
    return nLook >= 210 && nLook <= 218;
}

void Apply(int nLook)
{
    const LookColours look = ColoursOf(nLook);
    QStyle *pStyle = QStyleFactory::create(QString::fromLatin1(look.pszStyle));
    // create() returns null for a style it does not know. If Fusion fails as well, the current
    // style stays and only the palette changes.
    if (!pStyle)
        pStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    if (pStyle)
        QApplication::setStyle(pStyle);
    // Set after the style, so that the look's colours stand over the standard palette of the new
    // style.
    QApplication::setPalette(PaletteOf(look));
}

int Load()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    // A stored value that is not a number becomes 0, which is no look; Apply then uses the default
    // colours.
    return settings.value(kKey, kDefault).toInt();
}

void Store(int nLook)
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.setValue(kKey, nLook);
}

} // namespace AppLook

#include "murmel/DialogUnits.h"

#include <QFontMetrics>

CDialogUnits::CDialogUnits(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded, as dialog base units are
    // defined; a font's own average-width field is missing in many fonts.
    const int nAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nAverageWidth = (nAlphabet / 26 + 1) / 2;
    m_nHeight = metrics.height();
}

QFont TemplateFont()
{
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

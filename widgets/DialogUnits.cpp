#include "widgets/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>

CDialogUnits::CDialogUnits(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The average over both alphabets, rounded, as dialog templates were laid out with.
    const int nAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = std::max(1, (nAlphabet / 26 + 1) / 2);
    m_nBaseY = std::max(1, metrics.height());
}

int CDialogUnits::X(int nUnits) const
{
    return (nUnits * m_nBaseX + 2) / 4;
}

int CDialogUnits::Y(int nUnits) const
{
    return (nUnits * m_nBaseY + 4) / 8;
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

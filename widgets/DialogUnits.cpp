#include "widgets/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>

namespace {

// The average over both alphabets, rounded, as dialog templates were laid out with;
// a font's own average-width field is missing in many fonts.
int AverageCharWidth(const QFontMetrics &metrics)
{
    const int nAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return (nAlphabet / 26 + 1) / 2;
}

} // namespace

CDialogUnits::CDialogUnits(const QFont &font)
    : CDialogUnits(AverageCharWidth(QFontMetrics(font)), QFontMetrics(font).height())
{
}

CDialogUnits::CDialogUnits(int nBaseWidth, int nBaseHeight)
    : m_nBaseX(std::max(1, nBaseWidth)), m_nBaseY(std::max(1, nBaseHeight))
{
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

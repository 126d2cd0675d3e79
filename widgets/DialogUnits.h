#pragma once

#include <QRect>

class QFont;

// Converts dialog template units into pixels of the dialog's font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height, so a dialog keeps its proportions with any font and on
// any screen.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont &font);

    int X(int nUnits) const;
    int Y(int nUnits) const;
    QRect Rect(int x, int y, int cx, int cy) const;

    int BaseWidth() const { return m_nBaseX; }
    int BaseHeight() const { return m_nBaseY; }

private:
    int m_nBaseX;
    int m_nBaseY;
};

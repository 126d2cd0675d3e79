#pragma once

#include <QRect>

class QFont;

// Converts dialog template units into pixels of the dialog's font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height, so a dialog keeps its proportions with any font and on
// any screen. Every dialog of the programs lays out its template through this one
// conversion, so the same template gives the same pixels in each of them.
//
// Pixels are rounded to the nearest (halves up) rather than cut: cutting loses up
// to a whole pixel per control, and the losses of neighbouring controls add up
// into uneven gaps. The base units are at least one pixel, so that no font, however
// small or broken its metrics, collapses a dialog to nothing.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont &font);
    // Base units given directly, in pixels: a horizontal base unit is the average
    // character width, a vertical one the character height.
    CDialogUnits(int nBaseWidth, int nBaseHeight);

    int X(int nUnits) const;
    int Y(int nUnits) const;
    QRect Rect(int x, int y, int cx, int cy) const;

    int BaseWidth() const { return m_nBaseX; }
    int BaseHeight() const { return m_nBaseY; }

private:
    int m_nBaseX;
    int m_nBaseY;
};

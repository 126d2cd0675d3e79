#pragma once

#include <QFont>
#include <QRect>

// Dialog templates are laid out in dialog units of their font: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an eighth
// of its height.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont &font);

    int X(int nDlu) const { return nDlu * m_nAverageWidth / 4; }
    int Y(int nDlu) const { return nDlu * m_nHeight / 8; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

    int AverageCharWidth() const { return m_nAverageWidth; }
    int CharHeight() const { return m_nHeight; }

private:
    int m_nAverageWidth;
    int m_nHeight;
};

// The templates' font, 8 point "MS Shell Dlg"; the system puts its sans font in.
QFont TemplateFont();

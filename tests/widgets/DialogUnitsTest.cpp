#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the
// base height; pixels round to the nearest, halves up.
struct SRoundingCase
{
    const char *pszName;
    int nBaseWidth;
    int nBaseHeight;
    int nUnits;
    int nX;
    int nY;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SRoundingCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class DialogUnitsRounding : public testing::TestWithParam<SRoundingCase>
{
};

TEST_P(DialogUnitsRounding, RoundsToTheNearestPixel)
{
    const SRoundingCase &row = GetParam();
    const CDialogUnits units(row.nBaseWidth, row.nBaseHeight);
    EXPECT_EQ(units.X(row.nUnits), row.nX);
    EXPECT_EQ(units.Y(row.nUnits), row.nY);
    EXPECT_EQ(units.Rect(row.nUnits, row.nUnits, row.nUnits, row.nUnits),
              QRect(row.nX, row.nY, row.nX, row.nY));
}

INSTANTIATE_TEST_SUITE_P(Widgets, DialogUnitsRounding,
                         testing::Values(
                             // 0 units are 0 pixels whatever the font.
                             SRoundingCase{"Zero", 7, 15, 0, 0, 0},
                             // 4 x 8 / 4 = 8 and 4 x 16 / 8 = 8: nothing to round.
                             SRoundingCase{"WholePixels", 8, 16, 4, 8, 8},
                             // 5 / 4 = 1.25 and 9 / 8 = 1.125: down.
                             SRoundingCase{"BelowHalfRoundsDown", 5, 9, 1, 1, 1},
                             // 6 / 4 = 1.5 and 12 / 8 = 1.5: up, where cutting would give 1.
                             SRoundingCase{"HalfRoundsUp", 6, 12, 1, 2, 2},
                             // 7 / 4 = 1.75 and 15 / 8 = 1.875: up, where cutting would give 1.
                             SRoundingCase{"AboveHalfRoundsUp", 7, 15, 1, 2, 2},
                             // A template's width with a common font: 187 x 6 / 4 = 280.5 and
                             // 187 x 13 / 8 = 303.875.
                             SRoundingCase{"TemplateWidth", 6, 13, 187, 281, 304},
                             // A font without usable metrics still gives one pixel per base unit:
                             // 8 / 4 = 2 and 8 / 8 = 1.
                             SRoundingCase{"NoBaseIsOnePixel", 0, 0, 8, 2, 1},
                             SRoundingCase{"NegativeBaseIsOnePixel", -3, -5, 8, 2, 1}),
                         [](const testing::TestParamInfo<SRoundingCase> &info) {
                             return info.param.pszName;
                         });

// The base width is the average width of the 52 letters, rounded to the nearest
// pixel; the base height is the font's height.
TEST(DialogUnits, BaseUnitsComeFromTheFont)
{
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    for (int nPoints : {8, 12, 20}) {
        font.setPointSize(nPoints);
        const QFontMetrics metrics(font);
        const double dAverage = metrics.horizontalAdvance(QStringLiteral(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                52.0;
        const CDialogUnits units(font);
        EXPECT_EQ(units.BaseWidth(), int(std::floor(dAverage + 0.5))) << nPoints << " pt";
        EXPECT_EQ(units.BaseHeight(), metrics.height()) << nPoints << " pt";
    }
}

} // namespace

#include "explorer/StateImageDelegate.h"
#include "explorer/ViewTree.h"
#include "resources/ImageStrip.h"
#include "resources/Resource.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

struct SStyleCase
{
    const char *pszName;
    const char *pszStyle;
};

void PrintTo(const SStyleCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SelectionHighlightTest : public ::testing::TestWithParam<SStyleCase>
{
};

// The selected row's highlight has no hole where the state image sits: wherever
// the style highlights the row out to the tree's lines, the state image's slot is
// highlighted too, and the label always is.
TEST_P(SelectionHighlightTest, LeavesNoGapAtTheStateImage)
{
    std::unique_ptr<QStyle> pStyle(QStyleFactory::create(QString::fromLatin1(GetParam().pszStyle)));
    ASSERT_NE(pStyle, nullptr);
    CViewTree tree;
    tree.setStyle(pStyle.get());
    tree.resize(300, 200);
    tree.SetStateImages(ImageStrip::Load(IDB_STATE_IMAGES));
    auto *pTop = new QTreeWidgetItem(&tree, QStringList(QStringLiteral("Internet")));
    auto *pServer = new QTreeWidgetItem(pTop, QStringList(QStringLiteral("user@host:22")));
    CViewTree::SetItemState(pServer, 2);
    pTop->setExpanded(true);
    tree.setCurrentItem(pServer);
    tree.show();
    tree.setFocus();
    QApplication::processEvents();

    const QImage image = tree.viewport()->grab().toImage();
    const QRect cell = tree.visualItemRect(pServer);
    const int y = cell.center().y();
    const QColor highlight = tree.palette().color(QPalette::Highlight);
    // Styles shade their highlights a little.
    const auto isHighlight = [&](int x) {
        const QColor pixel = image.pixelColor(x, y);
        return std::abs(pixel.red() - highlight.red()) <= 8 &&
               std::abs(pixel.green() - highlight.green()) <= 8 &&
               std::abs(pixel.blue() - highlight.blue()) <= 8;
    };
    const bool bBranch = isHighlight(1);
    // The slot's right edge, which the state image never covers.
    const bool bSlot = isHighlight(cell.left() + CStateImageDelegate::kSlotWidth - 1);
    const bool bLabel = isHighlight(cell.right() - 4);
    const bool bDecoration =
        pStyle->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &tree) != 0;
    EXPECT_TRUE(bLabel);
    EXPECT_EQ(bBranch, bDecoration);
    EXPECT_EQ(bSlot, bBranch);
    tree.setStyle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Styles, SelectionHighlightTest,
                         ::testing::Values(SStyleCase{"WholeRow", "Fusion"},
                                           SStyleCase{"LabelOnly", "Windows"}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace

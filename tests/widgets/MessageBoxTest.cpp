/*
 * Checks a modal message box from inside, through a timer that fires while Show is still running,
 * then a second box answered in advance, and last the record that holds both.
 */
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The web update's errors: plain text (the address comes from a web page), the
// error icon, and an OK button.
TEST(MessageBoxTest, ShowsPlainTextWithErrorIconAndOk)
{
    // Empties the record, so that the count of two below covers this test's boxes only.
    CMessageBox::TakeShown();
    QWidget parent;
    const QString strText = QStringLiteral("Copy http://h/<b>x</b>\nERROR  ->995\n");
    QMessageBox *pSeen = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString strSeenText, strTitle;
    // Queued before Show, which returns only once the click closes the box.
    QTimer::singleShot(200, [&] {
        pSeen = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!pSeen)
            return;
        // Copied while the box is open; afterwards pSeen is only compared with null.
        icon = pSeen->icon();
        format = pSeen->textFormat();
        strSeenText = pSeen->text();
        strTitle = pSeen->windowTitle();
        pSeen->button(QMessageBox::Ok)->click();
    });
    CMessageBox::Show(&parent, strText, QMessageBox::Critical);
    ASSERT_NE(pSeen, nullptr);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(strSeenText, strText);
    EXPECT_EQ(strTitle, QStringLiteral("Velmora"));

    // No timer clicks the second box, so its answer is set beforehand.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    CMessageBox::Show(&parent, QStringLiteral("second"), QMessageBox::Critical);
    const auto aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 2u);
    EXPECT_EQ(aShown[1].strText, QStringLiteral("second"));
    EXPECT_EQ(aShown[1].icon, QMessageBox::Critical);
}

} // namespace

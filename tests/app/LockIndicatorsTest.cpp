/*
 * Checks that the CAP, NUM and SCRL panes in the main window's status bar are enabled just for the
 * locks reported as on. The table cases hand a state straight to Show, while the later tests put
 * in a reader of their own with SetReader and let key presses or a short poll bring the change.
 * Lit turns the panes into flags in pane order, which the expected lists of caps, num and scroll
 * rely on.
 */
#include "AppTestSupport.h"

#include "app/LockIndicators.h"
#include "app/MainFrame.h"
#include "explorer/ExplorerTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SIndicatorCase
{
    const char *pszName;
    // No value stands for a display that cannot tell the locks; the panes must then look as they
    // do with all locks off.
    std::optional<SLockKeys> keys;
    bool bCap, bNum, bScroll; // the panes drawn normally, not greyed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const SIndicatorCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

std::vector<bool> Lit(const CLockIndicators &indicators)
{
    std::vector<bool> aLit;
    for (const QLabel *pPane : indicators.Panes())
        aLit.push_back(pPane->isEnabled());
    return aLit;
}

class LockPanesTest : public AppTest, public ::testing::WithParamInterface<SIndicatorCase>
{
};

} // namespace

TEST_P(LockPanesTest, ShowTheStateTheyAreGiven)
{
    CMainFrame frame;
    CLockIndicators *pIndicators = frame.LockIndicators();
    ASSERT_NE(pIndicators, nullptr);
    QStringList aTexts;
    for (const QLabel *pPane : pIndicators->Panes()) {
        aTexts.append(pPane->text());
        EXPECT_EQ(pPane->parentWidget(), frame.statusBar());
    }
    EXPECT_EQ(aTexts, QStringList({"CAP", "NUM", "SCRL"}));
    // Every state is shown over its opposite, so that each pane has to change.
    const SLockKeys opposite{!GetParam().bCap, !GetParam().bNum, !GetParam().bScroll};
    // For CapsOnly this lights NUM and SCRL first, so the next call must light one pane and grey
    // two. For DisplayCannotTell it lights all three, so a call without a value must grey them
    // all.
    pIndicators->Show(opposite);
    pIndicators->Show(GetParam().keys);
    EXPECT_EQ(Lit(*pIndicators),
              std::vector<bool>({GetParam().bCap, GetParam().bNum, GetParam().bScroll}));
}

INSTANTIATE_TEST_SUITE_P(
    States, LockPanesTest,
    ::testing::Values(SIndicatorCase{"AllOff", SLockKeys{}, false, false, false},
                      SIndicatorCase{"CapsOnly", SLockKeys{true, false, false}, true, false, false},
                      SIndicatorCase{"NumOnly", SLockKeys{false, true, false}, false, true, false},
                      SIndicatorCase{"ScrollOnly", SLockKeys{false, false, true}, false, false,
                                     true},
                      SIndicatorCase{"AllOn", SLockKeys{true, true, true}, true, true, true},
                      SIndicatorCase{"DisplayCannotTell", std::nullopt, false, false, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

using LockIndicatorsTest = AppTest;

// The test display (offscreen) cannot tell the locks, so the panes stay greyed.
TEST_F(LockIndicatorsTest, GreyedWhereTheDisplayCannotTell)
{
    EXPECT_FALSE(CLockKeyReader().IsAvailable());
    EXPECT_FALSE(CLockKeyReader().Read().has_value());
    CMainFrame frame;
    EXPECT_EQ(Lit(*frame.LockIndicators()), std::vector<bool>({false, false, false}));
}

TEST_F(LockIndicatorsTest, LockKeysPressedInAnyWindowAreShownAtOnce)
{
    CMainFrame frame;
    frame.show();
    CLockIndicators *pIndicators = frame.LockIndicators();
    SLockKeys keys;
    int nReads = 0;
    // No poll during the test: only the keys may bring the change.
    pIndicators->SetReader(
        [&] {
            ++nReads;
            return std::optional<SLockKeys>(keys);
        },
        3600 * 1000);
    ASSERT_EQ(Lit(*pIndicators), std::vector<bool>({false, false, false}));

    // The key goes to the tunnels pane, not to the indicators. Events are then processed so that
    // work the key has queued is done before the checks.
    const auto press = [&](int nKey) {
        QKeyEvent event(QEvent::KeyPress, nKey, Qt::NoModifier);
        QApplication::sendEvent(frame.View(), &event);
        QApplication::processEvents();
    };
    keys.bNum = true;
    // Counted from here because SetReader may already have read. NUM is on by now, yet an ordinary
    // key must neither read nor show it.
    const int nBefore = nReads;
    press(Qt::Key_A);
    EXPECT_EQ(nReads, nBefore);
    EXPECT_EQ(Lit(*pIndicators), std::vector<bool>({false, false, false}));
    press(Qt::Key_NumLock);
    EXPECT_EQ(Lit(*pIndicators), std::vector<bool>({false, true, false}));
    // Caps Lock is pressed, but all three locks differ from what is shown: the panes must follow
    // the reader, not toggle the pressed key's pane.
    keys = {true, false, true};
    press(Qt::Key_CapsLock);
    EXPECT_EQ(Lit(*pIndicators), std::vector<bool>({true, false, true}));
}

TEST_F(LockIndicatorsTest, ChangesMadeElsewhereShowWithinAMoment)
{
    CMainFrame frame;
    CLockIndicators *pIndicators = frame.LockIndicators();
    SLockKeys keys;
    // The reader sees later changes to keys through the reference, so only the 20 ms poll can
    // bring the next one.
    pIndicators->SetReader([&] { return std::optional<SLockKeys>(keys); }, 20);
    keys.bScroll = true;
    EXPECT_TRUE(WaitUntil([&] { return pIndicators->Panes()[2]->isEnabled(); }));
    // Without a reader the panes go back to grey and stay so.
    pIndicators->SetReader({});
    EXPECT_EQ(Lit(*pIndicators), std::vector<bool>({false, false, false}));
}

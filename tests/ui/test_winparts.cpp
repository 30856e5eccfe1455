/*
 * Tests the toolbar and bottom button strip widgets. A ShowError hook collects error texts instead
 * of showing boxes. The toolbar test covers lookup by role, AlwaysDisable pinning and handler
 * errors. The strip tests cover layout from the right edge, closing on OK only when its handler
 * finishes, and the Enter and Escape keys.
 */
#include "db/tdb.h"
#include "ui/widgets/winparts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFrame>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class WinPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Error texts go to the errors list. TearDown clears the hook again so it does not outlive
        // the fixture.
        UiHooks().ShowError = [this](const QString &text, QWidget *) { errors << text; };
    }
    void TearDown() override { UiHooks().ShowError = nullptr; }
    QStringList errors;
};

TEST_F(WinPartsTest, ToolBarRolesAndPinnedButtons)
{
    QWidget w;
    new QVBoxLayout(&w);
    TWinToolBar bar(&w, &w);
    int clicks = 0;
    TWinToolBtn *add = bar.AddBtn(TBtnType::Add, "Добавить", [&] { ++clicks; });
    TWinToolBtn *del1 = bar.AddBtn(TBtnType::Del, "Удалить", nullptr);
    TWinToolBtn *del2 = bar.AddBtn(TBtnType::Del, "Удалить всё", nullptr);
    // When two buttons share a role, GetByBtnType returns the first one added. A role with no
    // button gives nullptr.
    EXPECT_EQ(bar.GetByBtnType(TBtnType::Del), del1);
    EXPECT_EQ(bar.GetByBtnType(TBtnType::Save), nullptr);
    EXPECT_EQ(bar.Count(), 3);
    (void)del2;

    // Pinned while disabled: stays disabled.
    add->SetEnabled(false);
    // AlwaysDisable freezes the button's current state. It was just disabled, so enabling the bar
    // and then the button leaves it disabled.
    add->AlwaysDisable = true;
    bar.SetEnabled(true);
    add->SetEnabled(true);
    EXPECT_FALSE(add->Enabled());
    EXPECT_TRUE(del1->Enabled());
    // Pinned while enabled: stays enabled.
    del1->AlwaysDisable = true;
    // Disabling the bar switches off del2, but del1 was pinned while enabled and keeps that state.
    bar.SetEnabled(false);
    EXPECT_TRUE(del1->Enabled());
    EXPECT_FALSE(bar.Enabled());
    EXPECT_FALSE(del2->Enabled());

    del2->SetVisible(false);
    EXPECT_FALSE(del2->Visible());

    // A failing handler ends in the error box, not in the toolkit.
    TWinToolBtn *bad = bar.AddBtn(TBtnType::Other, "Сбой", [] { RaiseExceptionPos("Не получилось."); });
    // The exception from the handler must end in the ShowError hook rather than escape the click.
    bad->Btn->click();
    EXPECT_EQ(errors, QStringList{"Не получилось."});
}

TEST_F(WinPartsTest, BottomButtonsFromTheRightEdge)
{
    QDialog dlg;
    TWinBotBtns strip(&dlg, &dlg);
    strip.Panel->setGeometry(0, 0, 400, strip.Height());
    EXPECT_EQ(strip.Height(), 41);
    strip.AddButton("Один", TButtonType::None, nullptr);
    strip.AddButton("Два", TButtonType::None, nullptr);
    strip.AddButton("Три", TButtonType::None, nullptr);
    // Buttons are 75 wide and laid out from the right. On the 400-wide panel, 400 - 317 = 83, so
    // each takes 75 plus an 8 gap. The next ones sit at 317 - 83 = 234 and 234 - 83 = 151.
    EXPECT_EQ(strip[0]->x(), 317);
    EXPECT_EQ(strip[1]->x(), 234);
    EXPECT_EQ(strip[2]->x(), 151);
    EXPECT_EQ(strip[0]->y(), 8);
    EXPECT_EQ(strip[0]->width(), 75);
    // They stay at the right edge when the dialog grows.
    dlg.show();
    strip.Panel->resize(500, strip.Height());
    // After growing to 500 wide, the first button keeps the same 83 from the edge: 500 - 83 = 417.
    EXPECT_EQ(strip[0]->x(), 417);
}

// okFails makes the OK handler raise an error, and okAborts makes it call Abort. expectOpen and
// expectErrors give the dialog's visibility and the number of error texts afterwards.
struct CloseCase {
    const char *name;
    bool okFails, okAborts;
    bool expectOpen;
    int expectErrors;
};

TEST_F(WinPartsTest, OkAndCancelCloseOnlyWhenTheirHandlersFinish)
{
    // A raised error keeps the dialog open and shows one error. Abort keeps it open with no error.
    const CloseCase cases[] = {
        {"ok finishes", false, false, false, 0},
        {"ok fails", true, false, true, 1},
        {"ok aborts silently", false, true, true, 0},
    };
    for (const CloseCase &k : cases) {
        SCOPED_TRACE(k.name);
        errors.clear();
        QDialog dlg;
        auto *lay = new QVBoxLayout(&dlg);
        lay->addStretch();
        TWinBotBtns strip(&dlg, &dlg);
        strip.AddOkCancelBtns(
            [&] {
                if (k.okFails)
                    RaiseExceptionPos("Не заполнено поле.");
                if (k.okAborts)
                    Abort();
            },
            nullptr);
        ASSERT_EQ(strip.GetButton(TButtonType::Ok)->text(), QString::fromUtf8("ОК"));
        ASSERT_EQ(strip.GetButton(TButtonType::Cancel)->text(), QString::fromUtf8("Отмена"));
        dlg.show();
        QTest::mouseClick(strip.GetButton(TButtonType::Ok), Qt::LeftButton);
        EXPECT_EQ(dlg.isVisible(), k.expectOpen);
        EXPECT_EQ(errors.size(), k.expectErrors);
        if (!k.expectOpen) {
            // The result is checked only when the dialog closed, since an open dialog has no final
            // result.
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
    }
}

TEST_F(WinPartsTest, EnterPressesOkAndEscapePressesCancel)
{
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QDialog dlg;
        auto *lay = new QVBoxLayout(&dlg);
        lay->addStretch();
        TWinBotBtns strip(&dlg, &dlg);
        int ok = 0, cancel = 0;
        strip.AddOkCancelBtns([&] { ++ok; }, [&] { ++cancel; });
        dlg.show();
        // The window must be exposed and active before the key events can reach the dialog.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QTest::keyClick(&dlg, Qt::Key(key));
        if (key == Qt::Key_Return) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(cancel, 1);
            EXPECT_EQ(dlg.result(), QDialog::Rejected);
        }
        EXPECT_FALSE(dlg.isVisible());
    }

    // A cancel handler that declines (the question answered "No") keeps
    // the dialog open.
    QDialog dlg;
    TWinBotBtns strip(&dlg, &dlg);
    // This cancel handler always aborts, as a "No" answer would.
    strip.AddOkCancelBtns(nullptr, [] { Abort(); });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace

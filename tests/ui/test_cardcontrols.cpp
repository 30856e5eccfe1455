/*
 * Drives card windows through simulated keys and button presses and checks what reaches the
 * controls, the record and the database. The base test class replaces the error display and
 * message boxes with recorders, so each test can assert the exact error text, the widget it was
 * shown at, and that no stray box appeared. Modal cards run through a modal hook that fills
 * controls, presses OK, notes whether the dialog stayed open and where focus went, then returns a
 * result. The second test class inserts a deal with one product line owned by one login and opens
 * it under another, to check that the detail tabs of a read-only card change nothing.
 */
#include "catalogue/objlist.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "ui/data/deal.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/data/windetbook.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <functional>

// What the user types into card controls, and what the card makes of it
// when it is saved; detail tabs under a card that may not be changed.

namespace {

class CardControlsTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        // errors and errorAt grow together, so errors[i] was shown at the widget errorAt[i].
        UiHooks().ShowError = [this](const QString &text, QWidget *at) {
            errors << text;
            errorAt << at;
        };
        // Every box is recorded and answered Yes, so a question never blocks a test; tests that
        // expect none check that boxes stays empty.
        SetMsgDlgHook([this](QMessageBox &box) {
            boxes << box.text();
            return QMessageBox::Yes;
        });
    }

    // The text and the set-or-not check of a date control.
    static QLineEdit *dateText(TWinCtrlTree *w) { return w->WinControl->findChild<QLineEdit *>(); }
    // Each helper returns the first child of that type inside the control's widget, or nullptr
    // when there is none.
    static QCheckBox *dateCheck(TWinCtrlTree *w) { return w->WinControl->findChild<QCheckBox *>(); }
    // The record's value as the control of its type would show it.
    static QString recordText(TWinCtrlTree *w)
    {
        // Converting through the field's type lets the record be compared with the edit text, e.g.
        // a price holding one and a half compares equal to "1,5".
        return DB->VarToStrByFldType(w->AtrItem->Value(), w->AtrItem->Fld->FldType());
    }
    // Presses "ОК" in the shown card; true when the card stayed open.
    static bool pressOk(TWinCard &c, QDialog &dlg)
    {
        c.WinBotBtns->GetButton(TButtonType::Ok)->Press();
        // A failed check leaves the dialog visible, so visibility tells a refused OK from a save.
        return dlg.isVisible();
    }
    // The lowest id gives each test the same existing row on every run of the same template.
    Variant anyDeal() { return Scalar("select min(DEAL_ID) from DEAL"); }
    Variant dealProd() { return Scalar("select min(DEALPROD_ID) from DEALPROD"); }

    QList<QWidget *> errorAt;
    QStringList boxes;
};

TEST_F(CardControlsTest, NumberControlsTakeOnlyWhatCanBecomeANumber)
{
    struct Case {
        const char *table;  // a new record of it
        const char *field;
        const char *keys;
        const char *text;  // in the control and, converted, in the record
    };
    // Each case types its keys into a new record's control and expects the same filtered text in
    // the edit and, through recordText, in the record. "12a5" drops only the letter and gives
    // "125"; "1.5" shows "1,5", the dot entering as the decimal comma; "1,2.3" keeps the first
    // separator and drops the second, giving "1,23"; "0.5e3" drops the "e", giving "0,53"; "4.5"
    // in an integer field drops the dot, giving "45".
    const Case cases[] = {
        {"DEALPROD", "DEALPROD_PRICE", "12a", "12"},
        {"DEALPROD", "DEALPROD_PRICE", "12a5", "125"},  // keys after a refused one still count
        {"DEALPROD", "DEALPROD_PRICE", "1.5", "1,5"},
        {"DEALPROD", "DEALPROD_PRICE", "2,5", "2,5"},
        {"DEALPROD", "DEALPROD_PRICE", "1,2.3", "1,23"},  // one separator only
        {"DEALPROD", "DEALPROD_PRICE", "-3.25", "-3,25"},
        {"DEALPROD", "DEALPROD_PRICE", "3-2 ", "32"},  // the minus only in front
        {"DEALPROD", "DEALPROD_CNT", "0.5e3", "0,53"},
        {"CARD", "CARD_WIDTH", "4.5", "45"},  // integers take no separator
        {"CARD", "CARD_WIDTH", "-12x", "-12"},
    };
    // The deal's product-line link gives each new DEALPROD record a parent deal.
    TObjLink *link = db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealProd");
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " <- " + k.keys);
        std::unique_ptr<TWinCard> c;
        // CARD_WIDTH belongs to a record with no parent link, so its card is opened by the "Main"
        // SID and given no parent value.
        if (QLatin1String(k.table) == QLatin1String("CARD")) {
            c = std::make_unique<TWinCard>(host.get(), host.get(), nullptr);
            c->InitBySId(db->ObjList->GetObjByTable("CARD"), "Main");
            c->InitDefaultValues(nullptr, Variant::null());
        } else {
            c = card(k.table);
            c->InitDefaultValues(link, anyDeal());
        }
        TWinCtrlTree *w = ctrl(*c, k.field);
        ASSERT_NE(w, nullptr);
        // keyClicks sends each character as its own key event, so the control filters them one at
        // a time as it would a user's typing.
        QTest::keyClicks(w->Edit, QString::fromLatin1(k.keys));
        EXPECT_EQ(w->Edit->text(), QString::fromUtf8(k.text));
        EXPECT_EQ(recordText(w), QString::fromUtf8(k.text));
    }
    // Refused keys are dropped silently: no case may raise an error or a message box.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(CardControlsTest, FormulasFollowTheTypedNumber)
{
    auto c = card("DEALPROD");
    c->InitDefaultValues(db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealProd"), anyDeal());
    TWinCtrlTree *cnt = ctrl(*c, "DEALPROD_CNT"), *price = ctrl(*c, "DEALPROD_PRICE"), *pay = ctrl(*c, "DEALPROD_PAY");
    QTest::keyClicks(cnt->Edit, "3");
    // "1a2" becomes a price of 12, so the payment formula shows 3 times 12, which is 36.
    QTest::keyClicks(price->Edit, "1a2");
    EXPECT_EQ(pay->Edit->text(), "36");
    // A lone minus is no number yet: the record keeps what it had.
    price->Edit->clear();
    QTest::keyClicks(price->Edit, "-");
    // Clearing left the record null and the minus alone does not change it, so the payment has
    // nothing to compute and shows empty.
    EXPECT_TRUE(price->AtrItem->Value().isNull());
    EXPECT_EQ(pay->Edit->text(), "");
    // The price is now -2, and the payment follows at 3 times -2, which is -6.
    QTest::keyClicks(price->Edit, "2");
    EXPECT_EQ(pay->Edit->text(), "-6");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CardControlsTest, TextThatIsNoNumberIsRefusedAtOk)
{
    struct Case {
        const char *text;
        bool typed;  // else set as the edit's text, past the keys
    };
    // Typed cases pass the key filter, which lets a lone minus or separator through; the letter
    // cases are set as text directly, because typing would drop the letters before OK could see
    // them.
    const Case cases[] = {{"-", true}, {",", true}, {"-.", true}, {"a", false}, {"12a", false}};
    const Variant id = dealProd();
    const QString sql = "select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = :I";
    // The stored price before any case; every refused OK must leave it unchanged.
    const Variant before = Scalar(sql, {id});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        // Both lists are emptied per case, so the single expected error belongs to this case.
        errors.clear();
        errorAt.clear();
        auto c = card("DEALPROD");
        c->SetRecId(int(id.toInt()));
        TWinCtrlTree *price = ctrl(*c, "DEALPROD_PRICE");
        bool stillOpen = false;
        QWidget *focused = nullptr;
        // The hook runs while the card is shown: it replaces the price, presses OK, and notes
        // whether the card stayed open and which widget holds focus.
        SetModalHook([&](QDialog &dlg) {
            price->Edit->clear();
            if (k.typed)
                QTest::keyClicks(price->Edit, QString::fromUtf8(k.text));
            else
                price->Edit->setText(QString::fromUtf8(k.text));
            stillOpen = pressOk(*c, dlg);
            focused = dlg.focusWidget();
            // Rejected, so that closing the dialog after the check never saves anything.
            return int(QDialog::Rejected);
        });
        c->ShowModalCard();
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
        // Only the start of the message is compared: the invalid-value text naming the price
        // field.
        EXPECT_TRUE(errors[0].startsWith("Неверное значение в поле \"Цена\".")) << errors[0].toStdString();
        EXPECT_EQ(errorAt[0], price->Edit);
        EXPECT_EQ(focused, price->Edit);
        EXPECT_EQ(Scalar(sql, {id}), before);
    }

    // Mended, the same card saves.
    errors.clear();
    auto c = card("DEALPROD");
    c->SetRecId(int(id.toInt()));
    TWinCtrlTree *price = ctrl(*c, "DEALPROD_PRICE");
    // One card shows both outcomes: OK with a lone minus is refused and the card stays open, then
    // typing 7 after it makes -7 and OK closes the card.
    SetModalHook([&](QDialog &dlg) {
        price->Edit->setText("-");
        EXPECT_TRUE(pressOk(*c, dlg));
        QTest::keyClicks(price->Edit, "7");
        EXPECT_FALSE(pressOk(*c, dlg));
        // Returning the dialog's own result passes on what OK set, so ShowModalCard returns
        // Accepted.
        return dlg.result();
    });
    EXPECT_EQ(c->ShowModalCard(), QDialog::Accepted);
    EXPECT_EQ(DB->VarToStrByFldType(Scalar(sql, {id}), ftNum182), "-7");
    // Exactly one error, the one from the refused first press.
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(CardControlsTest, TypedDatesAreCheckedAtOk)
{
    struct Case {
        const char *keys;
        QDate saved;  // invalid: refused
    };
    // Each case replaces the date text and presses OK. 31.02 and 29.02.2026 do not exist (2026 is
    // not a leap year), 15.13 has no thirteenth month, and "7.5" is refused as well; "1,3.2026" is
    // saved as 1 March 2026, the comma standing where a dot goes.
    const Case cases[] = {
        {"31.02.2026", {}},         {"29.02.2026", {}}, {"28.02.2026", {2026, 2, 28}},
        {"1,3.2026", {2026, 3, 1}}, {"15.13.2026", {}}, {"7.5", {}},
    };
    const Variant id = anyDeal();
    const QString sql = "select DEAL_DATE from DEAL where DEAL_ID = :I";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.keys);
        errors.clear();
        errorAt.clear();
        // Read in every pass, since an earlier accepted case has already changed the stored date.
        const Variant before = Scalar(sql, {id});
        auto c = card("DEAL");
        c->SetRecId(int(id.toInt()));
        TWinCtrlTree *date = ctrl(*c, "DEAL_DATE");
        QLineEdit *text = dateText(date);
        ASSERT_NE(text, nullptr);
        // The stored deal has a date, so its check box starts set and the typed text is what OK
        // checks.
        ASSERT_TRUE(dateCheck(date)->isChecked());
        bool stillOpen = false;
        QWidget *focused = nullptr;
        SetModalHook([&](QDialog &dlg) {
            text->clear();
            QTest::keyClicks(text, QString::fromLatin1(k.keys));
            stillOpen = pressOk(*c, dlg);
            focused = dlg.focusWidget();
            return dlg.result();
        });
        c->ShowModalCard();
        if (k.saved.isValid()) {
            EXPECT_FALSE(stillOpen);
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
            EXPECT_EQ(Scalar(sql, {id}), Variant(k.saved));
        } else {
            EXPECT_TRUE(stillOpen);
            ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
            EXPECT_TRUE(errors[0].startsWith("Неверное значение в поле \"Дата\".")) << errors[0].toStdString();
            EXPECT_EQ(errorAt[0], text);
            EXPECT_EQ(focused, text);
            EXPECT_EQ(Scalar(sql, {id}), before);
        }
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(CardControlsTest, ADateSetByCodeIsOneChangeOfTheRecord)
{
    auto c = card("DEAL");
    c->InitDefaultValues(nullptr, Variant::null());
    TWinCtrlTree *date = ctrl(*c, "DEAL_DATE");
    QCheckBox *check = dateCheck(date);
    QLineEdit *text = dateText(date);
    ASSERT_NE(check, nullptr);
    ASSERT_NE(text, nullptr);
    TAtrItem *item = date->AtrItem;
    int changes = 0;
    std::vector<Variant> seen;
    // The handler already on the item is kept and called from the wrapper, so formulas over the
    // date still recalculate while changes are counted.
    const TAtrItemNotify recalc = item->OnChange;
    item->OnChange = [&](TAtrItem *i) {
        ++changes;
        seen.push_back(i->Value());
        if (recalc)
            recalc(i);
    };
    const QDate d1(2026, 2, 28), d2(2025, 12, 31);
    struct Step {
        const char *what;
        std::function<void()> set;
        Variant value;
        int changes;
    };
    // Each step sets a value through the control or through the record and expects one change
    // notification, or none when the value is unchanged; afterwards the control, record, check box
    // and text must all agree.
    const Step steps[] = {
        {"the control gets a date", [&] { date->SetValue(Variant(d1)); }, Variant(d1), 1},
        {"the same date again", [&] { date->SetValue(Variant(d1)); }, Variant(d1), 0},
        {"the record gets a date", [&] { item->SetValue(Variant(d2)); }, Variant(d2), 1},
        {"the control is cleared", [&] { date->SetValue(Variant::null()); }, Variant::null(), 1},
        {"the record gets a date again", [&] { item->SetValue(Variant(d1)); }, Variant(d1), 1},
        {"the record is cleared", [&] { item->SetValue(Variant::null()); }, Variant::null(), 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        changes = 0;
        seen.clear();
        s.set();
        // Setting through the control must not fire once for the check box and again for the text:
        // one notification per new value.
        EXPECT_EQ(changes, s.changes);
        for (const Variant &v : seen)
            EXPECT_EQ(v, s.value);  // never a value on the way
        EXPECT_EQ(item->Value(), s.value);
        EXPECT_EQ(date->Value(), s.value);
        EXPECT_EQ(check->isChecked(), !s.value.isNull());
        if (!s.value.isNull()) {
            // The text is shown as dd.MM.yyyy, e.g. 28.02.2026 for the first date.
            EXPECT_EQ(text->text(), s.value.toDate().date().toString("dd.MM.yyyy"));
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CardControlsTest, AFailedCheckFocusesTheControlItself)
{
    // As the field editor leaves the catalogue after making the flag mandatory.
    db->ObjList->GetObjByTable("USR")->GetFldByField("USR_ADMIN")->SetNotNull(true);
    struct Case {
        const char *what;
        const char *table;
        const char *field;
        std::function<void(TWinCard &)> fill;
        std::function<QWidget *(TWinCtrlTree *)> expected;
        const char *message;
    };
    // Each case fills a new record so that exactly one check fails, and expects the error to be
    // shown at, and focus to land on, that widget: the check box for an emptied date, the text for
    // an impossible one, and the control's own widget for a check box field.
    const Case cases[] = {
        {"a mandatory date emptied", "DEAL", "DEAL_DATE",
         [](TWinCard &c) {
             ctrl(c, "DEAL_NUM")->Edit->setText("Ф-1");
             dateCheck(ctrl(c, "DEAL_DATE"))->setChecked(false);  // a new deal starts with today
         },
         [](TWinCtrlTree *w) -> QWidget * { return dateCheck(w); },
         "Невозможно добавить запись для объекта \"Сделка\", т.к. для поля \"Дата\" не указано значение."},
        {"an impossible date", "DEAL", "DEAL_DATE",
         [](TWinCard &c) {
             ctrl(c, "DEAL_NUM")->Edit->setText("Ф-2");
             TWinCtrlTree *d = ctrl(c, "DEAL_DATE");
             dateCheck(d)->setChecked(true);
             dateText(d)->setText("30.02.2026");
         },
         [](TWinCtrlTree *w) -> QWidget * { return dateText(w); }, "Неверное значение в поле \"Дата\"."},
        {"a mandatory check box left unset", "USR", "USR_ADMIN",
         [](TWinCard &c) { ctrl(c, "USR_LOGIN")->Edit->setText("kuznetsov"); },
         [](TWinCtrlTree *w) -> QWidget * { return w->WinControl; },
         "Невозможно добавить запись для объекта \"Пользователь\", т.к. для поля \"Администратор\" не указано "
         "значение."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        errors.clear();
        errorAt.clear();
        auto c = card(k.table);
        TObj *obj = db->ObjList->GetObjByTable(k.table);
        if (QLatin1String(k.table) == QLatin1String("USR"))  // users belong to a group
            c->InitDefaultValues(obj->GetObjTreeLink(), Scalar("select min(USRGRP_ID) from USRGRP"));
        else
            c->InitDefaultValues(nullptr, Variant::null());
        TWinCtrlTree *w = ctrl(*c, k.field);
        ASSERT_NE(w, nullptr);
        // Resolved before the card is shown, so error position and focus are compared by widget
        // identity.
        QWidget *expected = k.expected(w);
        ASSERT_NE(expected, nullptr);
        QWidget *focused = nullptr;
        bool stillOpen = false;
        SetModalHook([&](QDialog &dlg) {
            k.fill(*c);
            stillOpen = pressOk(*c, dlg);
            focused = dlg.focusWidget();
            // Rejected, so a case whose check unexpectedly passed still closes without saving.
            return int(QDialog::Rejected);
        });
        c->ShowModalCard();
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(k.message))) << errors[0].toStdString();
        EXPECT_EQ(errorAt[0], expected);
        EXPECT_EQ(focused, expected);
    }
}

// Delete and Backspace in a link control empty an optional link, as a
// picker confirmed without a row does: the card saves it as null. A
// mandatory link keeps its record and says so beside the control; a card
// that may not be changed keeps everything.
TEST_F(CardControlsTest, DeleteAndBackspaceClearAnOptionalLink)
{
    const QString clientHint = "Поле \"Клиент\" обязательное: его можно заменить, но не очистить.";
    const QString currHint = "Поле \"Валюта\" обязательное: его можно заменить, но не очистить.";
    struct Case {
        const char *what;
        const char *login;
        const char *table;  // a stored record of it with the link set, or a new one
        bool isNew;
        const char *field;
        Qt::Key key;
        bool cleared;
        QString hint;  // shown beside the control instead
    };
    // Logins with and without change rights on products; an optional link on a stored and on a new
    // product, and two mandatory links of a deal. Cleared cases must save null; the rest keep
    // their value, and the mandatory ones also show their hint as a tooltip.
    const Case cases[] = {
        {"optional, Delete", "admin", "PROD", false, "CURR_ID", Qt::Key_Delete, true, {}},
        {"optional, Backspace", "admin", "PROD", false, "CURR_ID", Qt::Key_Backspace, true, {}},
        {"optional on a new record, Delete", "admin", "PROD", true, "CURR_ID", Qt::Key_Delete, true, {}},
        {"optional on a new record, Backspace", "admin", "PROD", true, "CURR_ID", Qt::Key_Backspace, true, {}},
        {"read-only card, Delete", "ivanov", "PROD", false, "CURR_ID", Qt::Key_Delete, false, {}},
        {"read-only card, Backspace", "ivanov", "PROD", false, "CURR_ID", Qt::Key_Backspace, false, {}},
        {"mandatory, Delete", "admin", "DEAL", false, "CLIENT_ID", Qt::Key_Delete, false, clientHint},
        {"mandatory, Backspace", "admin", "DEAL", false, "CURR_ID", Qt::Key_Backspace, false, currHint},
    };
    // Numbers the new product names, so each new-record case creates a row with a unique name that
    // it can find after saving.
    int made = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        errors.clear();
        // No hint left over from the case before.
        QToolTip::hideText();
        // Waits up to two seconds for the hide, so a tooltip left from the previous case is not
        // read as this case's hint.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        // The card is built only after the login switch and ReadAcc, so it opens under this case's
        // login.
        ActAs(k.login);
        TObj *obj = db->ObjList->GetObjByTable(k.table);
        obj->ReadAcc();
        const QString key = obj->Table() + "_ID";
        const QString sql = QStringLiteral("select %1 from %2 where %3 = :I").arg(k.field, obj->Table(), key);
        auto c = card(k.table);
        TWinCtrlTree *w = ctrl(*c, k.field);
        ASSERT_NE(w, nullptr);
        const QString name = QStringLiteral("Товар без валюты %1").arg(++made);
        Variant id;
        if (k.isNew) {
            // A new product gets a name and the lowest currency, so its link starts set like those
            // of the stored cases.
            c->InitDefaultValues(obj->GetObjTreeLink(), 1);
            ctrl(*c, "PROD_NAME")->Edit->setText(name);
            w->SetValue(Scalar("select min(CURR_ID) from CURR"));
        } else {
            // The lowest id whose link is set, so there is a value to clear.
            id = Scalar(QStringLiteral("select min(%1) from %2 where %3 is not null").arg(key, obj->Table(), k.field));
            ASSERT_FALSE(id.isEmptyOrNull());
            c->SetRecId(int(id.toInt()));
        }
        const Variant before = w->Value();
        const QString shownBefore = w->Edit->text();
        ASSERT_FALSE(before.isEmptyOrNull());
        ASSERT_FALSE(shownBefore.isEmpty());
        // Kept to show that a refused key does not mark the card modified.
        const bool modifiedBefore = c->WinAtr->Modified();
        QString hint;
        bool stillOpen = true;
        SetModalHook([&](QDialog &dlg) {
            w->Edit->setFocus();
            EXPECT_EQ(dlg.focusWidget(), w->Edit);
            QTest::keyClick(w->Edit, k.key);
            // Read straight after the key, while a hint tooltip would still be up.
            hint = QToolTip::isVisible() ? QToolTip::text() : QString();
            if (k.cleared) {
                EXPECT_TRUE(w->Value().isNull());
                EXPECT_TRUE(w->AtrItem->Value().isNull());
                EXPECT_TRUE(w->AtrItem->Modified);
                EXPECT_EQ(w->Edit->text(), "");
            } else {
                EXPECT_EQ(w->Value(), before);
                EXPECT_EQ(w->AtrItem->Value(), before);
                EXPECT_EQ(w->Edit->text(), shownBefore);
                EXPECT_EQ(c->WinAtr->Modified(), modifiedBefore);
            }
            if (k.cleared || !k.hint.isEmpty())  // may be saved
                stillOpen = pressOk(*c, dlg);
            return dlg.result();
        });
        c->ShowModalCard();
        EXPECT_EQ(hint, k.hint);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        if (k.cleared || !k.hint.isEmpty()) {
            EXPECT_FALSE(stillOpen);
        }
        // A new record's id is known only after saving, so it is looked up by its unique name.
        if (k.isNew)
            id = Scalar("select PROD_ID from PROD where PROD_NAME = :N", {name});
        ASSERT_FALSE(id.isEmptyOrNull());
        // As a link never set: null in the database.
        EXPECT_EQ(Scalar(sql, {id}), k.cleared ? Variant::null() : before);
    }
}

// A formula over a link follows it when the link is emptied.
TEST_F(CardControlsTest, ClearingALinkRecalculatesTheFormulasOverIt)
{
    auto c = card("DEALPROD");
    TWinCtrlTree *deal = ctrl(*c, "DEAL_ID");
    ASSERT_NE(deal, nullptr);
    // As the field and card editors would leave them: the deal optional
    // and changeable on the card.
    deal->AtrItem->Fld->SetNotNull(false);
    // Both changes come before InitDefaultValues builds the values; ReadOnly is asserted false
    // right after it.
    deal->CtrlTree->SetVar("CTRLTREE_ROADD", 0);
    // A deal in the base currency, where SUMBASE is expected to equal the line total: 2 times 50,
    // which is 100.
    const Variant dealId =
        Scalar("select min(D.DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID where C.CURR_BASE = 1");
    ASSERT_FALSE(dealId.isEmptyOrNull());
    c->InitDefaultValues(db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealProd"), dealId);
    ASSERT_FALSE(deal->ReadOnly());
    TWinCtrlTree *sumBase = ctrl(*c, "DEALPROD_SUMBASE");
    QTest::keyClicks(ctrl(*c, "DEALPROD_CNT")->Edit, "2");
    QTest::keyClicks(ctrl(*c, "DEALPROD_PRICE")->Edit, "50");
    EXPECT_EQ(sumBase->Edit->text(), "100");

    // Emptying the link leaves the formula over it with no value, so both the record and the text
    // go empty; setting the deal again brings 100 back.
    QTest::keyClick(deal->Edit, Qt::Key_Delete);
    EXPECT_TRUE(deal->AtrItem->Value().isNull());
    EXPECT_TRUE(sumBase->AtrItem->Value().isNull());
    EXPECT_EQ(sumBase->Edit->text(), "");

    deal->SetValue(dealId);
    EXPECT_EQ(sumBase->Edit->text(), "100");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Petrova's deal with one product line, opened by LOGIN.
class DealTabsTest : public CardControlsTest {
protected:
    // Ids are taken from the generators before inserting, so the test knows its deal and line
    // without querying; the line is 2 at 50 with 100 to pay, and the read-only test expects a deal
    // sum of 100 from it.
    void SetUp() override
    {
        CardControlsTest::SetUp();
        deal = db->GetGenId("DEAL_ID");
        prod = db->GetGenId("DEALPROD_ID");
        Exec({QStringLiteral("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID) values (%1, "
                             "'П-1', '2026-01-15', (select min(CLIENT_ID) from CLIENT), (select min(CURR_ID) from "
                             "CURR), (select USR_ID from USR where USR_LOGIN = 'petrova'))")
                  .arg(deal),
              QStringLiteral("insert into DEALPROD (DEALPROD_ID, DEAL_ID, PROD_ID, DEALPROD_CNT, DEALPROD_PRICE, "
                             "DEALPROD_PAY, DEALPROD_SHIP) values (%1, %2, (select min(PROD_ID) from PROD), 2, 50, "
                             "100, 2)")
                  .arg(prod)
                  .arg(deal)});
    }
    std::unique_ptr<TWinCard> openDeal(const char *login)
    {
        ActAs(login);
        for (const char *t : {"DEAL", "DEALPROD", "PRODPAYM", "PRODSHIP"})
            db->ObjList->GetObjByTable(t)->ReadAcc();
        auto c = card("DEAL");
        c->SetRecId(deal);
        return c;
    }
    // Looks up the detail tab whose link has SID linkSId; nullptr when the card has no detail book
    // or no such tab.
    static TWinTbl *tab(const TWinCard &c, const char *linkSId)
    {
        if (!c.WinDetBook)
            return nullptr;
        for (int i = 0; i < c.WinDetBook->Count(); ++i)
            if (auto *d = dynamic_cast<TWinDetTbl *>((*c.WinDetBook)[i]); d && d->ObjLink->SId() == linkSId)
                return d->WinTbl.get();
        return nullptr;
    }
    static bool enabled(TWinTbl *t, TBtnType b) { return t->WinToolBar->GetByBtnType(b)->Enabled(); }
    // The result comes from the model: true when any column of the first row carries the editable
    // flag.
    static bool cellEditable(TWinTbl *t, const char *field)
    {
        TFld *f = t->Tbl->GetObj()->GetFldByField(field);
        EXPECT_TRUE(t->EditableColumn(f, true)) << field;
        for (int col = 0; col < t->vt->model()->columnCount(); ++col)
            if (t->vt->model()->flags(t->vt->model()->index(0, col)) & Qt::ItemIsEditable)
                return true;
        return false;
    }
    Variant dealSum() { return Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal}); }
    Variant lines() { return Scalar("select count(*) from DEALPROD where DEAL_ID = :D", {deal}); }

    int deal = 0, prod = 0;
};

TEST_F(DealTabsTest, TheOwnerChangesHerDealsProducts)
{
    auto c = openDeal("petrova");
    EXPECT_FALSE(ctrl(*c, "DEAL_NUM")->ReadOnly());
    TWinTbl *t = tab(*c, "DealProd");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Count(), 1);
    // A focused row lets the Edit and Del buttons act on a line, so their state means something.
    t->vt->SetFocusedRow(0);
    for (TBtnType b : {TBtnType::Add, TBtnType::Edit, TBtnType::Del})
        EXPECT_TRUE(enabled(t, b)) << int(b);
    EXPECT_TRUE(cellEditable(t, "DEALPROD_CNT"));
}

TEST_F(DealTabsTest, TabsOfADealOpenedReadOnlyChangeNothing)
{
    // Read before opening, so the end of the test can show that the sum and line count did not
    // move.
    const Variant sum = dealSum(), count = lines();
    ASSERT_EQ(DB->VarToStrByFldType(sum, ftNum182), "100");
    auto c = openDeal("ivanov");
    ASSERT_TRUE(ctrl(*c, "DEAL_NUM")->ReadOnly());
    TWinTbl *t = tab(*c, "DealProd");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Count(), 1);
    t->vt->SetFocusedRow(0);
    for (TBtnType b : {TBtnType::Add, TBtnType::Edit, TBtnType::Del})
        EXPECT_FALSE(enabled(t, b)) << int(b);
    EXPECT_TRUE(enabled(t, TBtnType::Reopen));
    EXPECT_FALSE(cellEditable(t, "DEALPROD_CNT"));

    // Trying anyway: a new line would cost 1000.
    int cardsShown = 0;
    bool nestedReadOnly = false, nestedTabsReadOnly = false;
    // If any card opens, the hook tries everything: it writes into every edit except tab search
    // boxes, read-only or not, and presses OK, noting whether all edits were read-only and all
    // add, change and delete buttons of nested tabs disabled.
    SetModalHook([&](QDialog &dlg) {
        ++cardsShown;
        auto edits = dlg.findChildren<QLineEdit *>();
        // The search boxes of its tabs change no data: they stay usable.
        edits.removeIf([](QLineEdit *e) { return e->objectName() == "edSearch"; });
        nestedReadOnly = !edits.isEmpty();
        for (QLineEdit *e : edits)
            nestedReadOnly = nestedReadOnly && (e->isReadOnly() || !e->isEnabled());
        for (QLineEdit *e : edits) {
            e->setText("10");  // as a script would, past read-only
            QTest::keyClicks(e, "0");
        }
        const auto grids = dlg.findChildren<TTblGrid *>();
        nestedTabsReadOnly = !grids.isEmpty();
        for (auto *b : dlg.findChildren<QToolButton *>())
            if (b->text() == "Добавить" || b->text() == "Изменить" || b->text() == "Удалить")
                nestedTabsReadOnly = nestedTabsReadOnly && !b->isEnabled();
        for (auto *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                b->Press();
        return dlg.result();
    });
    // Add, Insert, Delete, the delete button and F2 must all be refused without opening a card or
    // asking a question.
    t->BtnAddClick();
    QTest::keyClick(t->vt, Qt::Key_Insert);
    QTest::keyClick(t->vt, Qt::Key_Delete);
    t->BtnDelClick();
    QTest::keyClick(t->vt, Qt::Key_F2);
    EXPECT_EQ(cardsShown, 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // A double click still shows the line, read-only down to its own tabs.
    t->BtnEditClick();
    EXPECT_EQ(cardsShown, 1);
    EXPECT_TRUE(nestedReadOnly);
    EXPECT_TRUE(nestedTabsReadOnly);

    EXPECT_EQ(dealSum(), sum);
    EXPECT_EQ(lines(), count);
    EXPECT_EQ(
        DB->VarToStrByFldType(Scalar("select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = :P", {prod}), ftNum182),
        "50");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(DealTabsTest, APaymentSumThatIsNoNumberIsRefusedAtItsControl)
{
    TObjLink *link = db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealPaym");
    auto t = CreateWinTblByLink(host.get(), host.get(), link);
    t->InitByUser(nullptr, link, db->CurrentUserId, true);
    t->SetParentId(deal);
    auto c = t->CreateCard(true);
    c->InitDefaultValues(link, deal);
    TWinCtrlTree *sum = ctrl(*c, "DEALPAYM_SUM");
    ASSERT_NE(sum, nullptr);
    // The date is set so that the sum is the only value left to fail.
    ctrl(*c, "DEALPAYM_DATE")->SetValue(Variant(QDate(2026, 1, 20)));
    bool stillOpen = false;
    SetModalHook([&](QDialog &dlg) {
        // A lone minus gets through the keys but is refused at OK, with the error placed on the
        // sum's edit and no payment row written.
        QTest::keyClicks(sum->Edit, "-");
        stillOpen = pressOk(*c, dlg);
        return int(QDialog::Rejected);
    });
    c->ShowModalCard();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Неверное значение в поле \"Сумма платежа\".")) << errors[0].toStdString();
    EXPECT_EQ(errorAt[0], sum->Edit);
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
    c.reset();
    t.reset();
}

}  // namespace

/*
 * Tests the record card window against a seeded database. Most tests build a card for an object's
 * table with the fixture's card helper, load it by record id or by defaults, find controls by
 * field with ctrl, and drive the modal loop through SetModalHook, whose callback edits controls
 * and presses the bottom buttons while the dialog is still open. Errors land in the fixture's
 * errors list or in a replaced ShowError hook, and questions are answered through SetMsgDlgHook.
 * Each save is checked both in the widgets and with Scalar queries on the tables, so the whole
 * path from typed text to stored row is covered. The later tests show the form and compare its
 * geometry with the stored layout, the grid of 8 and the field rows of 22.
 */
#include "catalogue/objlist.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using WinCardTest = UiSessionTest;

TEST_F(WinCardTest, EditAndSaveAClient)
{
    // min(CLIENT_ID) picks a stored client without relying on a fixed key; SetRecId takes an int,
    // so the Variant is narrowed first.
    const Variant id = Scalar("select min(CLIENT_ID) from CLIENT");
    auto c = card("CLIENT");
    c->SetRecId(int(id.toInt()));
    TWinCtrlTree *name = ctrl(*c, "CLIENT_NAME");
    ASSERT_NE(name->Edit, nullptr);
    EXPECT_EQ(name->Edit->text(), Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :I", {id}).toString());
    EXPECT_FALSE(name->Edit->isReadOnly());
    EXPECT_FALSE(c->WinAtr->Modified());

    std::vector<std::pair<int, bool>> changes;
    // OnCardChange records each save the card reports; one Ok press must give exactly one entry,
    // with the client's id and isNew false.
    c->OnCardChange = [&](int rec, bool isNew) { changes.emplace_back(rec, isNew); };
    // The hook runs while ShowModalCard's dialog is open, so edits made here reach the card as
    // typing would; returning dlg.result() passes on the result that the Ok press set.
    SetModalHook([&](QDialog &dlg) {
        name->Edit->setText("ООО «Правка»");  // as if typed
        // Setting the text alone must mark the attributes modified, before any save is attempted.
        EXPECT_TRUE(c->WinAtr->Modified());
        c->WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    EXPECT_EQ(c->ShowModalCard(), QDialog::Accepted);
    EXPECT_EQ(Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :I", {id}), Variant("ООО «Правка»"));
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{int(id.toInt()), false}}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WinCardTest, EmptyMandatoryFieldKeepsTheCardOpen)
{
    const Variant id = Scalar("select min(CLIENT_ID) from CLIENT");
    const Variant before = Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :I", {id});
    auto c = card("CLIENT");
    c->SetRecId(int(id.toInt()));
    TWinCtrlTree *name = ctrl(*c, "CLIENT_NAME");
    bool stillOpen = false;
    SetModalHook([&](QDialog &dlg) {
        name->Edit->clear();
        c->WinBotBtns->GetButton(TButtonType::Ok)->Press();
        // A refused Ok leaves the dialog visible. The flag must be read here, because the dialog
        // closes with Rejected once the hook returns.
        stillOpen = dlg.isVisible();
        return int(QDialog::Rejected);
    });
    c->ShowModalCard();
    EXPECT_TRUE(stillOpen);
    // The mandatory-field message must be the only error, and the stored name must stay as it was
    // read before.
    EXPECT_EQ(errors, QStringList{"Невозможно изменить запись для объекта \"Клиент\", т.к. для поля \"Наименование\" "
                                  "не указано значение."});
    EXPECT_EQ(Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :I", {id}), before);

    // Cancelling with changes asks first; "No" keeps the card.
    QStringList asked;
    // The cleared name from the first round is still pending in the same card, so Cancel asks
    // first; answering No must keep the dialog visible.
    SetMsgDlgHook([&](QMessageBox &box) {
        asked << box.text();
        return QMessageBox::No;
    });
    SetModalHook([&](QDialog &dlg) {
        c->WinBotBtns->GetButton(TButtonType::Cancel)->Press();
        stillOpen = dlg.isVisible();
        return int(QDialog::Rejected);
    });
    c->ShowModalCard();
    EXPECT_EQ(asked, QStringList{"Отменить изменения?"});
    EXPECT_TRUE(stillOpen);
}

TEST_F(WinCardTest, ReadOnlyWithoutTheRightToEdit)
{
    // The session now acts as ivanov, and the deal opened belongs to petrova, so the card must
    // open read-only for him.
    ActAs("ivanov");
    const Variant petrova = Scalar("select USR_ID from USR where USR_LOGIN = 'petrova'");
    const Variant deal = Scalar("select min(DEAL_ID) from DEAL where USR_ID = :U", {petrova});
    auto c = card("DEAL");
    c->SetRecId(int(deal.toInt()));
    TWinCtrlTree *num = ctrl(*c, "DEAL_NUM");
    TWinCtrlTree *client = ctrl(*c, "CLIENT_ID");
    EXPECT_TRUE(num->Edit->isReadOnly());
    EXPECT_TRUE(num->ReadOnly());
    ASSERT_NE(client->Button, nullptr);
    // On a read-only card the link field's lookup button is hidden, not just disabled.
    EXPECT_TRUE(client->Button->isHidden());
    // The link control shows the referenced client's text.
    const Variant clientId = Scalar("select CLIENT_ID from DEAL where DEAL_ID = :D", {deal});
    // The link control shows the client's display value, not the raw CLIENT_ID stored in the deal.
    EXPECT_EQ(client->Edit->text(), db->ObjList->GetObjByTable("CLIENT")->GetValueById(int(clientId.toInt())));

    // A new deal of the same user is editable.
    auto fresh = card("DEAL");
    // A null link and a null parent start a new record; a deal the same user creates stays
    // editable.
    fresh->InitDefaultValues(nullptr, Variant::null());
    EXPECT_FALSE(ctrl(*fresh, "DEAL_NUM")->Edit->isReadOnly());
}

TEST_F(WinCardTest, DateAndCheckBoxControls)
{
    // CURRATE_DATE has no default, so its date control carries a check box that starts unchecked
    // with a null value; checking it fills in today's date.
    auto c = card("CURRATE");  // a date with no default
    c->InitDefaultValues(nullptr, Variant::null());
    TWinCtrlTree *date = ctrl(*c, "CURRATE_DATE");
    auto *check = date->WinControl->findChild<QCheckBox *>();
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(date->AtrItem->Value().isNull());
    check->setChecked(true);
    EXPECT_EQ(date->AtrItem->Value(), Variant(QDate::currentDate()));

    auto u = card("USR");
    u->InitDefaultValues(nullptr, Variant::null());
    TWinCtrlTree *admin = ctrl(*u, "USR_ADMIN");
    auto *cb = qobject_cast<QCheckBox *>(admin->WinControl);
    ASSERT_NE(cb, nullptr);
    // A flag with no value shows the partial state; the first click must give true and the second
    // false.
    EXPECT_EQ(cb->checkState(), Qt::PartiallyChecked);  // no value yet
    cb->click();
    EXPECT_EQ(admin->AtrItem->Value(), Variant(true));
    cb->click();
    EXPECT_EQ(admin->AtrItem->Value(), Variant(false));
}

TEST_F(WinCardTest, FormulasRecalculateAsTheUserTypes)
{
    auto c = card("DEALPROD");
    // The DealProd child link of DEAL makes the new row a detail of the lowest deal id, so the
    // card's defaults come from that parent.
    TObjLink *link = db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealProd");
    c->InitDefaultValues(link, Scalar("select min(DEAL_ID) from DEAL"));
    TWinCtrlTree *cnt = ctrl(*c, "DEALPROD_CNT");
    TWinCtrlTree *price = ctrl(*c, "DEALPROD_PRICE");
    TWinCtrlTree *pay = ctrl(*c, "DEALPROD_PAY");
    cnt->Edit->setText("3");
    // The price is typed with a decimal comma: 3 × 2,5 gives 7.5 as the value and "7,5" as the
    // text, and clearing the price must clear the computed sum as well.
    price->Edit->setText("2,5");  // the user's decimal comma
    EXPECT_EQ(pay->AtrItem->Value(), Variant(7.5));
    EXPECT_EQ(pay->Edit->text(), "7,5");
    price->Edit->setText("");
    EXPECT_EQ(pay->Edit->text(), "");
}

TEST_F(WinCardTest, StoredMoneyIsShownExactly)
{
    const Variant dp = Scalar("select min(DEALPROD_ID) from DEALPROD");
    // Each case writes a price by SQL and reopens the card. A double cannot hold
    // 92233720368547758.07 exactly, so any rounding through floating point would fail the text
    // check; loading must not mark the card modified either.
    const struct {
        const char *sql;  // the price as the database holds it
        const char *shown;
    } cases[] = {
        {"10000000000000000", "10000000000000000"},
        {"92233720368547758.07", "92233720368547758,07"},
        {"-92233720368547758.07", "-92233720368547758,07"},
        {"1.01", "1,01"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.sql);
        Exec({QStringLiteral("update DEALPROD set DEALPROD_PRICE = %1 where DEALPROD_ID = %2")
                  .arg(k.sql)
                  .arg(dp.toInt())});
        auto c = card("DEALPROD");
        c->SetRecId(int(dp.toInt()));
        EXPECT_EQ(ctrl(*c, "DEALPROD_PRICE")->Edit->text(), QString::fromLatin1(k.shown));
        EXPECT_FALSE(c->WinAtr->Modified());
    }
}

// One case of typed money: the deal's currency, the typed count and price, the sum the card should
// show, and either the field that is refused or the text stored for the saved sum.
struct TypedMoney {
    const char *name;
    const char *dealCurr;  // CURR_CODE of the deal; nullptr: the base currency
    const char *cnt, *price;
    const char *payShown;   // what "Сумма к оплате" shows as the user types
    const char *refusedAt;  // the field whose control gets the error; nullptr: saved
    const char *payText;    // DEALPROD_PAY saved, under C
};

TEST_F(WinCardTest, TypedMoneyIsSavedExactlyOrRefusedAtItsControl)
{
    // 10^6 × 10^9 = 10^15 fits the range ±92233720368547758,07 and is saved. 99999999999999999
    // exceeds the range and is refused at the price control. In a EUR deal the same 10^15 is
    // refused at DEALPROD_SUMBASE, not at either typed field.
    const TypedMoney cases[] = {
        {"10^6 by 10^9", nullptr, "1000000", "1000000000", "1000000000000000", nullptr, "1000000000000000"},
        {"cents", nullptr, "3", "0,1", "0,3", nullptr, "0.3"},
        {"a 17-digit price", nullptr, "1", "99999999999999999", "99999999999999999", "DEALPROD_PRICE", nullptr},
        {"its value in the base currency", "EUR", "1000000", "1000000000", "1000000000000000", "DEALPROD_SUMBASE",
         nullptr},
    };
    TObjLink *link = db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId("DealProd");
    const Variant prod = Scalar("select min(PROD_ID) from PROD");
    for (const TypedMoney &k : cases) {
        SCOPED_TRACE(k.name);
        // The deal is picked by its currency code, or else as the lowest deal in the currency
        // flagged CURR_BASE = 1.
        const Variant deal =
            k.dealCurr
                ? Scalar("select min(DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID "
                         "where C.CURR_CODE = :C",
                         {QString::fromLatin1(k.dealCurr)})
                : Scalar("select min(DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID where C.CURR_BASE = 1");
        ASSERT_FALSE(deal.isNull());
        // The row count and the deal total are read first, so a refusal can be shown to add no row
        // and leave DEAL_SUM unchanged.
        const Variant sumBefore = Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal});
        const Variant rowsBefore = Scalar("select count(*) from DEALPROD");
        auto c = card("DEALPROD");
        c->InitDefaultValues(link, deal);
        c->WinAtr->Atr->GetByField("PROD_ID")->SetValue(prod);
        errors.clear();
        QWidget *at = nullptr;
        // ShowError is replaced so the widget the error points at is kept; a refused value must be
        // reported at its own field's control.
        UiHooks().ShowError = [&](const QString &text, QWidget *w) {
            errors << text;
            at = w;
        };
        QString payShown;
        bool stillOpen = false;
        SetModalHook([&](QDialog &dlg) {
            ctrl(*c, "DEALPROD_CNT")->Edit->setText(QString::fromLatin1(k.cnt));  // as if typed
            ctrl(*c, "DEALPROD_PRICE")->Edit->setText(QString::fromLatin1(k.price));
            payShown = ctrl(*c, "DEALPROD_PAY")->Edit->text();
            c->WinBotBtns->GetButton(TButtonType::Ok)->Press();
            stillOpen = dlg.isVisible();
            // A refusal leaves the dialog open, so Rejected is returned to close it; otherwise the
            // Ok press has already set the result.
            return stillOpen ? int(QDialog::Rejected) : dlg.result();
        });
        c->ShowModalCard();
        EXPECT_EQ(payShown, QString::fromLatin1(k.payShown));
        if (k.refusedAt) {
            EXPECT_TRUE(stillOpen);
            ASSERT_EQ(errors.size(), 1);
            TWinCtrlTree *bad = ctrl(*c, k.refusedAt);
            // Only the start, with the field's caption, and the end, with the range, are compared;
            // the middle of the message is not.
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Значение поля \"%1\" (").arg(bad->Caption())))
                << errors[0].toStdString();
            EXPECT_TRUE(
                errors[0].endsWith("вне допустимого диапазона: от -92233720368547758,07 до 92233720368547758,07."))
                << errors[0].toStdString();
            EXPECT_EQ(at, bad->WinControl);
            EXPECT_EQ(Scalar("select count(*) from DEALPROD"), rowsBefore);
            EXPECT_EQ(Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal}), sumBefore);
        } else {
            EXPECT_FALSE(stillOpen);
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
            const Variant pay =
                Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :I", {c->WinAtr->RecId()});
            EXPECT_EQ(pay.toString(QLocale::c()), QString::fromLatin1(k.payText));
            const Variant sum = Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal});
            // The deal total must grow by exactly the saved sum, 1000000000000000 in the first
            // case and 0.3 in the second. The comparison is of C-locale text, so no float rounding
            // can hide a difference.
            EXPECT_EQ((sum - sumBefore).toString(QLocale::c()), QString::fromLatin1(k.payText));
        }
    }
}

TEST_F(WinCardTest, TextPrompt)
{
    QString text = "Старое";
    // A rejected prompt must return false and leave the text as it was.
    SetModalHook([](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_FALSE(InputStrByCard("Добавление группы", text, host.get(), host.get()));
    EXPECT_EQ(text, "Старое");
    SetModalHook([](QDialog &dlg) {
        auto edits = dlg.findChildren<QLineEdit *>();
        EXPECT_EQ(edits.size(), 1);
        EXPECT_EQ(dlg.windowTitle(), "Изменение группы");
        // Only its own buttons: a prompt has nothing to print.
        EXPECT_EQ(dlg.findChild<QPushButton *>("btnPrint"), nullptr);
        EXPECT_EQ(dlg.findChildren<QPushButton *>().size(), 2);
        if (!edits.isEmpty())
            edits.front()->setText("Новое");
        dlg.accept();
        return dlg.result();
    });
    EXPECT_TRUE(InputStrByCard("Изменение группы", text, host.get(), host.get()));
    EXPECT_EQ(text, "Новое");
}

TEST_F(WinCardTest, TableAddsThroughTheCard)
{
    TWinTbl t(host.get(), host.get());
    t.InitByUser(db->ObjList->GetObjByTable("CLIENT"), nullptr, db->CurrentUserId, true);
    t.Open();
    t.GotoEnd();
    ASSERT_GE(t.Count(), 2);
    // Row 1 is focused so the test can check that the row added through the card takes the focus
    // at that same index.
    t.vt->SetFocusedRow(1);
    const int before = int(Scalar("select count(*) from CLIENT").toInt());
    SetModalHook([&](QDialog &dlg) {
        // Only the first line edit is filled, then every Ok button found in the dialog is pressed.
        for (QLineEdit *e : dlg.findChildren<QLineEdit *>()) {
            e->setText("ИП Карточкин");
            break;  // the first edit of the client card is its name
        }
        for (auto *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                b->Press();
        return dlg.result();
    });
    // BtnAddClick opens a new client card modally. After Ok the focus must stay at index 1 and
    // carry the highest CLIENT_ID, which is the row just added.
    t.BtnAddClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(Scalar("select count(*) from CLIENT"), Variant(before + 1));
    EXPECT_EQ(t.FocusedIndex(), 1);
    const Variant added = Scalar("select max(CLIENT_ID) from CLIENT");
    EXPECT_EQ(t.FocusedRecId(), added);
}

}  // namespace

namespace {

// A card of its own shown with its layout's sizes; what the window manager
// would do on a drag is done here by resizing the form.
TEST_F(WinCardTest, TheWindowKeepsTheLayoutsSizesAndItsGrid)
{
    // DEAL's card has details, so it has a splitter Sp between the fields and the detail tabs.
    auto c = card("DEAL");
    ASSERT_NE(c->Sp, nullptr);
    const TCard &layout = *c->Card;
    const int strip = c->WinBotBtns->Height();
    const int handle = c->Sp->handleWidth();
    EXPECT_EQ(c->Width(), layout.Width().toInt());
    EXPECT_EQ(c->HeightAtr(), layout.HeightAtr().toInt());
    EXPECT_EQ(c->HeightDet(), layout.HeightDet().toInt());
    // The form's height is the sum of the fields' area, the splitter handle, the details' area and
    // the bottom button strip.
    EXPECT_EQ(c->Height(), c->HeightAtr() + handle + c->HeightDet() + strip);
    c->Form->show();
    QApplication::processEvents();
    EXPECT_EQ(c->Form->size(), QSize(c->Width(), c->Height()));
    EXPECT_EQ(c->AtrPanel->height(), c->HeightAtr());
    EXPECT_EQ(c->DetPanel->height(), c->HeightDet());

    // Resized: across to the nearest step of 8; down in steps of 8, the
    // fields keeping their height and the detail tabs taking the rest.
    const int atr = c->HeightAtr();
    const QSize before = c->Form->size();
    c->Form->resize(before + QSize(13, 29));
    QApplication::processEvents();
    // Adding 4 before the integer /8*8 rounds to the nearest multiple of 8: for a width of 500,
    // 500 + 13 + 4 = 517, 517 / 8 = 64, giving 512. The height rounds the part above the strip the
    // same way and then adds the strip back.
    const int width = (before.width() + 13 + 4) / 8 * 8;
    const int height = strip + (before.height() + 29 - strip + 4) / 8 * 8;
    EXPECT_EQ(c->Form->size(), QSize(width, height));
    EXPECT_EQ(c->Width(), width);
    EXPECT_EQ(c->HeightAtr(), atr);
    // The fields keep their height; the detail area takes whatever is left after the strip, the
    // handle and the fields.
    EXPECT_EQ(c->HeightDet(), height - strip - handle - atr);
    EXPECT_EQ(c->DetPanel->height(), c->HeightDet());

    // The splitter dragged down: the fields' area in whole rows of 22 plus
    // 16, the total unchanged.
    const int total = c->HeightAtr() + c->HeightDet();
    QWidget *h = c->Sp->handle(1);
    const QPoint grip(h->width() / 2, h->height() / 2);
    QTest::mousePress(h, Qt::LeftButton, {}, grip);
    QTest::mouseMove(h, grip + QPoint(0, 37));
    QTest::mouseRelease(h, Qt::LeftButton, {}, grip + QPoint(0, 37));
    QApplication::processEvents();
    // After a 37-pixel drag the fields' area snaps to 16 plus a whole number of 22-pixel rows, at
    // most one row away from where it was dragged, while the sum of both areas stays the same.
    EXPECT_EQ((c->HeightAtr() - 16) % 22, 0) << c->HeightAtr();
    EXPECT_GT(c->HeightAtr(), atr);
    EXPECT_LE(std::abs(c->HeightAtr() - (atr + 37)), 22);
    EXPECT_EQ(c->HeightAtr() + c->HeightDet(), total);
    EXPECT_EQ(c->AtrPanel->height(), c->HeightAtr());
    EXPECT_EQ(c->DetPanel->height(), c->HeightDet());

    // Set by program: the sizes follow exactly.
    c->SetWidth(504);
    c->SetHeightAtr(236);
    c->SetHeightDet(200);
    QApplication::processEvents();
    // Set by program, the sizes are taken exactly as given, with no snapping to the grid.
    EXPECT_EQ(c->Form->size(), QSize(504, 236 + handle + 200 + strip));
    EXPECT_EQ(c->AtrPanel->height(), 236);
    EXPECT_EQ(c->DetPanel->height(), 200);
    // Never below what the controls need.
    c->SetWidth(40);
    c->SetHeightAtr(30);
    // Sizes below ControlsExtent are raised to it; 40 and 30 are both smaller, so width and
    // fields' height become exactly the extent.
    EXPECT_EQ(QSize(c->Width(), c->HeightAtr()), c->ControlsExtent());
    EXPECT_GT(c->ControlsExtent().height(), 30);
}

TEST_F(WinCardTest, WithoutDetailsTheFieldsAreaHoldsWholeRows)
{
    auto c = card("CLIENT");
    // CLIENT's card has no detail tabs, so it has no splitter and a detail height of 0.
    ASSERT_EQ(c->Sp, nullptr);
    EXPECT_EQ(c->HeightDet(), 0);
    const int strip = c->WinBotBtns->Height();
    c->Form->show();
    QApplication::processEvents();
    EXPECT_EQ(c->Form->height(), c->HeightAtr() + strip);
    const QSize before = c->Form->size();
    for (const int more : {1, 10, 12, 30, 50}) {
        SCOPED_TRACE(more);
        c->Form->resize(before + QSize(0, more));
        QApplication::processEvents();
        // Taking 5 before dividing by 22 means a fields' area of 16 + 22k keeps its height for +1
        // and +10, since 22k + 21 still divides to k, but grows a row at +12, where 22k + 23
        // divides to k + 1.
        EXPECT_EQ(c->Form->height(), (before.height() + more - strip - 5) / 22 * 22 + strip + 16);
        EXPECT_EQ(c->HeightAtr(), c->Form->height() - strip);
        EXPECT_EQ(c->AtrPanel->height(), c->HeightAtr());
    }
}

// A generated card lays its labels in a column beside its controls: the
// column is as wide as the longest label in the labels' font, no label
// runs into its control, and the controls still line up.
TEST_F(WinCardTest, GeneratedCardsFitTheirLabelColumn)
{
    struct Case {
        // A case uses the object's own card unless sid names a system card of it; longest is the
        // label expected to be widest, or null when it is not checked.
        const char *table;  // the object's own card
        const char *sid;    // else this system card of it
        const char *longest;
    };
    const Case cases[] = {
        {"DEALPROD", nullptr, "Сумма в базовой валюте"},
        {"PRODPAYM", nullptr, "Продукт сделки"},
        {"CLIENT", nullptr, "Наименование"},
        {"FLD", "Fld", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.table);
        TObj *obj = db->ObjList->GetObjByTable(k.table);
        std::unique_ptr<TWinCard> c;
        if (k.sid) {
            c = std::make_unique<TWinCard>(host.get(), host.get(), nullptr);
            c->InitBySId(obj, k.sid);
        } else {
            c = card(k.table);
        }
        c->InitDefaultValues(nullptr, Variant::null());
        c->Form->show();
        QApplication::processEvents();

        // The layout as stored: one column of labels, one of controls.
        int storedLeft = -1, labelLeft = -1;
        QString longest;
        int widest = 0;
        std::vector<const TWinCtrlTree *> placed;
        // Only top-level controls with a widget are checked. The stored label and control lefts
        // come from the last control that has a label, since the column is expected to be shared.
        for (const auto &w : c->WinAtr->RootWinCtrlTree->Children) {
            if (!w->WinControl)
                continue;
            placed.push_back(w.get());
            if (!w->LabelControl)
                continue;
            storedLeft = int(w->CtrlTree->CLeft().toInt());
            labelLeft = int(w->CtrlTree->LLeft().toInt());
            const int text = QFontMetrics(w->LabelControl->font()).horizontalAdvance(w->LabelControl->text());
            if (text > widest) {
                widest = text;
                longest = w->LabelControl->text();
            }
        }
        ASSERT_GT(storedLeft, labelLeft);
        ASSERT_GE(placed.size(), 3u);
        if (k.longest) {
            EXPECT_EQ(longest, QString::fromUtf8(k.longest));
        }
        // The controls start a gap of 8 after the longest label, on the
        // card's grid of 8, never left of where the layout put them.
        const int need = (labelLeft + widest + 8 + 7) / 8 * 8;
        const int left = std::max(storedLeft, need);
        for (const TWinCtrlTree *w : placed) {
            SCOPED_TRACE(w->Caption().toStdString());
            const QRect ctrl = w->WinControl->geometry();
            EXPECT_EQ(ctrl.left(), left);  // lined up, check boxes too
            EXPECT_LE(ctrl.right(), c->AtrPanel->width());
            if (QLabel *l = w->LabelControl) {
                EXPECT_GE(l->width(), QFontMetrics(l->font()).horizontalAdvance(l->text()));
                EXPECT_LT(l->geometry().right(), ctrl.left());
                // On the control's row.
                EXPECT_LT(l->geometry().top(), ctrl.bottom());
                EXPECT_GT(l->geometry().bottom(), ctrl.top());
            }
        }
    }
    // Only the window moves its controls: the layout keeps what it stored.
    auto c = card("DEALPROD");
    for (const auto &w : c->WinAtr->RootWinCtrlTree->Children)
        EXPECT_EQ(w->CtrlTree->CLeft(),
                  Scalar("select CTRLTREE_CLEFT from CTRLTREE where CTRLTREE_ID = :I", {w->CtrlTree->Id()}));
}

// Inside another window the card draws its own caption, active or not,
// and takes the focus from nobody.
TEST_F(WinCardTest, AnEmbeddedCardDrawsItsCaption)
{
    // A focused edit in the host lets the test check that creating and activating the embedded
    // card leaves the focus where it was.
    auto *edit = new QLineEdit(host.get());
    host->layout()->addWidget(edit);
    host->show();
    edit->setFocus();
    QApplication::processEvents();
    // Passing the host as the third argument embeds the card, unlike the nullptr given for a card
    // of its own, so it gets a CaptionBar label.
    TWinCard c(host.get(), host.get(), host.get());
    c.InitByUser(db->ObjList->GetObjByTable("CLIENT"), db->CurrentUserId);
    auto *bar = c.Form->findChild<QLabel *>("CaptionBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), db->ObjList->GetObjByTable("CLIENT")->Capt());
    EXPECT_FALSE(c.ActiveForm());
    // Activating must paint the caption in the active Highlight colour, which must differ from the
    // inactive colour read here.
    const QColor inactive = bar->palette().color(QPalette::Window);
    c.SetActiveForm(true);
    EXPECT_TRUE(c.ActiveForm());
    EXPECT_EQ(bar->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_NE(bar->palette().color(QPalette::Window), inactive);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    c.SetFormCapt("Проба");
    EXPECT_EQ(bar->text(), "Проба");
    // The embedded form is exactly the card's size, caption included.
    EXPECT_EQ(c.Form->size(), QSize(c.Width(), c.Height()));
    // The caption bar's height counts in the card's height, beside the fields and the strip;
    // CLIENT has no detail area to add.
    EXPECT_EQ(c.Height(), bar->height() + c.HeightAtr() + c.WinBotBtns->Height());
    // A card of its own draws none.
    auto own = card("CLIENT");
    EXPECT_EQ(own->Form->findChild<QLabel *>("CaptionBar"), nullptr);
}

}  // namespace

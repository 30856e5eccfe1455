/*
 * Runs the payment and shipment cards of a deal. A new card's detail area holds only the deal's
 * products table, which must show the columns needed, has its own tool bar buttons hidden and gets
 * marking or quantity buttons instead. Setting defaults opens the table on the deal, then either
 * ticks its unpaid rows or keeps its shipped counts in CountList and fills in the quantities to
 * ship. Posting a new card gathers the ticked or nonzero rows and posts them through the deal
 * operations, asking the user again whenever another user's change clashes.
 */
#include "deal.h"

#include "tblgrid.h"

#include "catalogue/objlist.h"
#include "data/amounts.h"
#include "data/dealops.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "layout/detbook.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "winatr.h"
#include "winctrltree.h"

#include <QDialog>
#include <QMessageBox>

namespace {

// Marks every button already on the table's tool bar AlwaysDisable and hides it; buttons added
// afterwards, as the Init methods do, are left alone.
void pinToolBar(TWinTbl *t)
{
    for (int i = 0; i < t->WinToolBar->Count(); ++i) {
        TWinToolBtn *b = (*t->WinToolBar)[i];
        b->AlwaysDisable = true;
        b->SetVisible(false);
    }
}

// The error names the table's object and the caption of the missing column; at places it, and the
// call never returns.
[[noreturn]] void missingColumn(TWinTbl *t, TFld *f, QWidget *at = nullptr)
{
    RaiseExceptionPosFmt(QStringLiteral("Для таблицы объекта \"%s\" не включен столбец \"%s\"."),
                         {t->Tbl->GetObj()->Capt(), f->Capt()}, at);
}

// Another user paid or shipped some of the products while the card was
// open. The user writes his payment (shipment) as it stands, or the card
// shows the products as they are now and he looks again.
enum class TOverOthers { Mine, Theirs, Cancel };

// Yes keeps the user's figures and No takes the others'; any other result, such as closing the
// box, counts as Cancel.
TOverOthers askOverOthers(const EDealProdChanged &AError, QWidget *AAt)
{
    const QMessageBox::StandardButton answer = ShowMsgDlg(
        AError.Message() + QStringLiteral("\n\nЗаписать как у вас или показать продукты, как они есть сейчас?"),
        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, AAt, QString(),
        {{QMessageBox::Yes, QStringLiteral("&Записать мои")},
         {QMessageBox::No, QStringLiteral("&Взять их")},
         {QMessageBox::Cancel, QStringLiteral("Отмена")}});
    if (answer == QMessageBox::Yes)
        return TOverOthers::Mine;
    return answer == QMessageBox::No ? TOverOthers::Theirs : TOverOthers::Cancel;
}

}  // namespace

// ---- products table -------------------------------------------------------------

TFld *TWinTblProd::Field(const char *AName) const { return Tbl->GetObj()->GetFldByField(QString::fromLatin1(AName)); }

void TWinTblProd::AddPaymBtns()
{
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Отметить неоплаченные"), [this] { SetPaym(); });
    // Unticks only rows that are ticked now, so the others get no change notice.
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Снять все отметки"), [this] {
        for (int i = 0; i < Count(); ++i)
            if (vt->Model()->CheckState(i) == Qt::Checked)
                vt->Model()->SetCheckState(i, Qt::Unchecked);
    });
}

void TWinTblProd::AddShipBtns()
{
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Установить остатки"), [this] { SetShip(); });
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Сбросить все в ноль"), [this] {
        TFld *shpd = Field("DEALPROD_SHPD");
        for (int i = 0; i < Count(); ++i)
            SetDataByIndexFld(i, shpd, Variant(0));
        vt->viewport()->update();
    });
}

// Ticks each row that DealProdUnpaid finds unpaid from its DEALPROD_PAY and DEALPROD_PAID values
// and unticks every other row, so ticks set by hand are replaced.
void TWinTblProd::SetPaym()
{
    TFld *pay = Field("DEALPROD_PAY"), *paid = Field("DEALPROD_PAID");
    for (int i = 0; i < Count(); ++i) {
        Variant vPay, vPaid;
        GetDataByIndexFld(i, pay, vPay);
        GetDataByIndexFld(i, paid, vPaid);
        const bool unpaid = DealProdUnpaid(vPay, vPaid);
        vt->Model()->SetCheckState(i, unpaid ? Qt::Checked : Qt::Unchecked);
    }
    vt->viewport()->update();
}

// Keeps each row's DEALPROD_SHPD, as ToCurrency converts it, at the row's index in CountList. It
// must run before SetShip overwrites that column, since SetShip and the shipment post read these
// values as the counts shipped so far.
void TWinTblProd::MemCount()
{
    TFld *shpd = Field("DEALPROD_SHPD");
    CountList.clear();
    for (int i = 0; i < Count(); ++i) {
        Variant v;
        GetDataByIndexFld(i, shpd, v);
        CountList.push_back(ToCurrency(v, shpd->Capt()));
    }
}

QString TWinTblProd::RowCapt(int ARow) const { return CellText(ARow, 0); }

// Callers mark the rows again afterwards, as the posts do, because the reopened rows come fresh
// from the database.
void TWinTblProd::ReadAgain()
{
    BtnReopenClick();
    GotoEnd();
}

// Sets each row's DEALPROD_SHPD to DealProdToShip of its DEALPROD_SHIP and its count in CountList;
// rows beyond CountList keep what they hold.
void TWinTblProd::SetShip()
{
    TFld *ship = Field("DEALPROD_SHIP"), *shpd = Field("DEALPROD_SHPD");
    for (int i = 0; i < Count() && i < int(CountList.size()); ++i) {
        Variant v;
        GetDataByIndexFld(i, ship, v);
        SetDataByIndexFld(i, shpd, DealProdToShip(v, CountList[size_t(i)]));
    }
    vt->viewport()->update();
}

// ---- payment and shipment tables --------------------------------------------------

std::unique_ptr<TWinCard> TWinTblPay::CreateCard(bool ANew)
{
    // Only a new payment gets the payment card, set up for the current user; an existing one opens
    // in the base card.
    if (!ANew)
        return TWinTbl::CreateCard(ANew);
    auto card = std::make_unique<TWinCardPay>(Owner, vt, nullptr);
    card->InitByUser(Tbl->GetObj(), DB->CurrentUserId);
    return card;
}

std::unique_ptr<TWinCard> TWinTblShip::CreateCard(bool ANew)
{
    if (!ANew)
        return TWinTbl::CreateCard(ANew);
    auto card = std::make_unique<TWinCardShip>(Owner, vt, nullptr);
    card->InitByUser(Tbl->GetObj(), DB->CurrentUserId);
    return card;
}

// ---- detail areas -----------------------------------------------------------------

void TWinDetBookPay::LoadDetBook(TObj *, int)
{
    // Whatever object and user are passed, the area gets one link, to the deal's products, and
    // Products() then finds that table first.
    DetBook->ObjLinkList.Clear();
    DetBook->ObjLinkList.Add(DealChildLink("DEAL", "DealProd"));
}

TWinTblProd *TWinDetBookPay::Products() const
{
    // Null when the area holds no table, or when the first table's window is not a TWinTblProd.
    if (Count() == 0)
        return nullptr;
    return dynamic_cast<TWinTblProd *>(static_cast<TWinDetTbl *>((*this)[0])->WinTbl.get());
}

void TWinDetBookPay::Init(TObj *AObj, int AUserId)
{
    // The base Init builds the tables first; the products table and both amount columns must then
    // exist, or an error stops the card.
    TWinDetBook::Init(AObj, AUserId);
    TWinTblProd *t = Products();
    if (!t)
        RaiseExceptionPos(
            QStringLiteral("Для продуктов сделки у пользователя нет таблицы: распределить платёж нельзя."));
    for (const char *f : {"DEALPROD_PAY", "DEALPROD_PAID"})
        if (!t->ColExist(t->Field(f)))
            missingColumn(t, t->Field(f));
    // Ticks are enabled before the tool bar is pinned, and the payment buttons are added after it
    // so they stay visible.
    t->SetCheckSupport(true);
    pinToolBar(t);
    t->AddPaymBtns();
}

void TWinDetBookShip::Init(TObj *AObj, int AUserId)
{
    TWinDetBook::Init(AObj, AUserId);
    TWinTblProd *t = Products();
    if (!t)
        RaiseExceptionPos(QStringLiteral("Для продуктов сделки у пользователя нет таблицы: указать отгрузку нельзя."));
    if (!t->ColExist(t->Field("DEALPROD_SHIP")))
        missingColumn(t, t->Field("DEALPROD_SHIP"));
    // The shipped column must be editable as well as shown, since the quantities are typed there;
    // its error is placed at Parent.
    if (!t->EditableColumn(t->Field("DEALPROD_SHPD"), true))
        missingColumn(t, t->Field("DEALPROD_SHPD"), Parent);
    pinToolBar(t);
    t->AddShipBtns();
}

// ---- payment card -----------------------------------------------------------------

void TWinCardPay::CreateWinDetBook()
{
    WinDetBook = std::make_unique<TWinDetBookPay>(Owner, DetPanel);
    // A null or empty UserId is passed as user 0.
    WinDetBook->Init(Card->Obj(), UserId.isEmptyOrNull() ? 0 : int(UserId.toInt()));
}

TWinTblProd *TWinCardPay::Products() const { return static_cast<TWinDetBookPay *>(WinDetBook.get())->Products(); }

void TWinCardPay::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TWinCard::InitDefaultValues(AObjLink, AParentId);
    // Opens the products of the parent deal and goes to the end before ticking, so SetPaym marks
    // the rows counted at that point.
    WinDetBook->SetParentId(VarToIntNotNull(AParentId));
    WinDetBook->Open();
    Products()->GotoEnd();
    Products()->SetPaym();
}

void TWinCardPay::PostCard()
{
    if (PostsNothing())
        return;
    // An existing payment posts as any card does; the checks below apply only to a new one.
    if (!WinAtr->Atr->New) {
        TWinCard::PostCard();
        return;
    }
    TWinCtrlTree *c = WinAtr->GetWinCtrlTreeByField(QStringLiteral("DEALPAYM_SUM"));
    if (!c)
        RaiseExceptionPos(QStringLiteral("На карточке нет поля для внесения суммы платежа."), Form);
    const Variant v = c->GetValue();
    // A typed zero and an empty field get separate messages: "0" stops here, while a blank field
    // stops at the next check.
    if (!v.isEmptyOrNull() && v.toFloat() == 0.0) {
        c->SetFocus();
        RaiseExceptionPos(QStringLiteral("Сумма платежа не может быть равна нулю."), Form);
    }
    if (v.isEmptyOrNull()) {
        c->SetFocus();
        RaiseExceptionPos(QStringLiteral("Не указана сумма платежа."), Form);
    }
    // The sum in whole cents from ToCents; a negative amount is refused here, with the focus on
    // the field.
    const qint64 S = ToCents(v, c->Caption(), c->WinControl);
    if (S <= 0) {
        c->SetFocus();
        RaiseExceptionPos(QStringLiteral("Сумма платежа должна быть больше нуля."), c->WinControl);
    }
    TWinTblProd *t = Products();
    if (t->GetFirstChecked().isEmptyOrNull())
        RaiseExceptionPos(QStringLiteral("Не отмечен ни один продукт."), Form);
    TFld *id = t->Field("DEALPROD_ID"), *pay = t->Field("DEALPROD_PAY"), *paid = t->Field("DEALPROD_PAID");
    TDealProdSumList shares;
    // One share for each ticked row, in grid order, with its caption for messages; the row numbers
    // in an EDealProdChanged index these shares, not the grid.
    for (int i = 0; i < t->Count(); ++i) {
        if (t->vt->Model()->CheckState(i) != Qt::Checked)
            continue;
        Variant vId, vPay, vPaid;
        t->GetDataByIndexFld(i, id, vId);
        t->GetDataByIndexFld(i, pay, vPay);
        t->GetDataByIndexFld(i, paid, vPaid);
        shares.push_back(DealProdDue(vId, vPay, vPaid, t->vt));
        shares.back().Capt = t->RowCapt(i);
    }
    // S is split among the shares once, before the first post, and is not split again on retries.
    SplitDealPayment(shares, S, t->vt);
    // Mine takes the other user's paid amounts as the ones read and posts again; Theirs reloads
    // and reticks the products, then aborts so the user can look again; Cancel only aborts.
    for (;;) {
        try {
            PostDealPayment(*WinAtr->Atr, shares, [this] { WinAtr->Post(); });
            break;
        } catch (const EDealProdChanged &e) {
            switch (askOverOthers(e, Form)) {
            case TOverOthers::Mine:
                for (const TDealProdChange &c : e.Changes)
                    shares[size_t(c.Row)].PaidRead = c.Now;
                continue;
            case TOverOthers::Theirs:
                t->ReadAgain();
                t->SetPaym();
                throw EAbort();
            case TOverOthers::Cancel: throw EAbort();
            }
        }
    }
    CardPosted();
}

// ---- shipment card ----------------------------------------------------------------

void TWinCardShip::CreateWinDetBook()
{
    WinDetBook = std::make_unique<TWinDetBookShip>(Owner, DetPanel);
    WinDetBook->Init(Card->Obj(), UserId.isEmptyOrNull() ? 0 : int(UserId.toInt()));
}

TWinTblProd *TWinCardShip::Products() const { return static_cast<TWinDetBookShip *>(WinDetBook.get())->Products(); }

void TWinCardShip::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TWinCard::InitDefaultValues(AObjLink, AParentId);
    WinDetBook->SetParentId(VarToIntNotNull(AParentId));
    WinDetBook->Open();
    Products()->GotoEnd();
    // MemCount must come before SetShip, which reads CountList and overwrites the shipped column.
    Products()->MemCount();
    Products()->SetShip();
}

void TWinCardShip::PostCard()
{
    if (PostsNothing())
        return;
    if (!WinAtr->Atr->New) {
        TWinCard::PostCard();
        return;
    }
    TWinTblProd *t = Products();
    if (t->Count() == 0)
        RaiseExceptionPos(QStringLiteral("Нет продуктов для отгрузки."), Form);
    TFld *id = t->Field("DEALPROD_ID"), *shpd = t->Field("DEALPROD_SHPD");
    TDealShipRowList rows;
    for (int i = 0; i < t->Count(); ++i) {
        Variant cnt, vId;
        t->GetDataByIndexFld(i, shpd, cnt);
        // Rows whose typed quantity DealShipsQty rejects are left out of the shipment.
        if (!DealShipsQty(cnt))
            continue;
        t->GetDataByIndexFld(i, id, vId);
        // What the quantity to ship was worked out from: shipped so far.
        const Variant shipped = i < int(t->CountList.size()) ? CurrencyToVar(t->CountList[size_t(i)]) : Variant();
        // Each row holds the product id, the quantity typed, the count that quantity was worked
        // out from, and the caption.
        rows.push_back({VarToIntNotNull(vId), cnt, shipped, t->RowCapt(i)});
    }
    // Mine replaces the counts read with the other user's and posts the same rows again; Theirs
    // and Cancel abort the post.
    for (;;) {
        try {
            PostDealShipment(
                *WinAtr->Atr, rows, [this] { WinAtr->Post(); }, Form);
            break;
        } catch (const EDealProdChanged &e) {
            switch (askOverOthers(e, Form)) {
            case TOverOthers::Mine:
                for (const TDealProdChange &c : e.Changes)
                    rows[size_t(c.Row)].ShippedRead = c.Now;
                continue;
            case TOverOthers::Theirs:
                // The quantities to ship are worked out again from what is
                // shipped now.
                t->ReadAgain();
                t->MemCount();
                t->SetShip();
                throw EAbort();
            case TOverOthers::Cancel: throw EAbort();
            }
        }
    }
    CardPosted();
}

#include "deal.h"

#include "access/uoa.h"
#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "layout/detbook.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "record/paysplit.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "winatr.h"
#include "winctrltree.h"

#include <QDialog>

#include <cmath>

namespace {

TObjLink *childLink(const char *table, const char *sid)
{
    TObjLink *l = DB->ObjList->GetObjByTable(QString::fromLatin1(table))->ChildList.GetBySId(QString::fromLatin1(sid));
    if (!l)
        RaiseExceptionPosFmt(QStringLiteral("В каталоге нет связи \"%s\" у объекта \"%s\"."),
                             {QString::fromLatin1(sid), QString::fromLatin1(table)});
    return l;
}

void pinToolBar(TWinTbl *t)
{
    for (int i = 0; i < t->WinToolBar->Count(); ++i) {
        TWinToolBtn *b = (*t->WinToolBar)[i];
        b->AlwaysDisable = true;
        b->SetVisible(false);
    }
}

[[noreturn]] void missingColumn(TWinTbl *t, TFld *f, QWidget *at = nullptr)
{
    RaiseExceptionPosFmt(QStringLiteral("Для таблицы объекта \"%s\" не включен столбец \"%s\"."),
                         {t->Tbl->GetObj()->Capt(), f->Capt()}, at);
}

bool zeroOrNull(const Variant &v) { return v.isEmptyOrNull() || v.toFloat() == 0.0; }

// Saves the new payment or shipment of WINATR and, in the same write
// transaction, one row of TABLE per entry of ROWS under it through LINK.
void postWithRows(TWinAtr &winAtr, const char *table, TObjLink *link,
                  const std::vector<std::pair<int, Variant>> &rows, const char *valueField)
{
    TObj *obj = DB->ObjList->GetObjByTable(QString::fromLatin1(table));
    obj->ReadAcc();
    TAtr atr;
    atr.SetObj(obj);
    TAtrUndo undo(*winAtr.Atr);
    DB->StartTransaction();
    try {
        winAtr.Post();
        for (const auto &[prodId, value] : rows) {
            atr.SetDefaultValues(link, winAtr.RecId());
            atr.GetByField(QStringLiteral("DEALPROD_ID"))->SetValue(prodId);
            atr.GetByField(QString::fromLatin1(valueField))->SetValue(value);
            atr.Post();
        }
        DB->CommitTransaction();
    } catch (...) {
        // The new record is new again, without the key of the rolled-back insert.
        undo.Restore();
        DB->RollbackTransaction();
        throw;
    }
}

} // namespace

// A quantity in ten-thousandths, exactly.
qint64 ToCurrency(const Variant &v, const QString &what)
{
    if (v.isEmptyOrNull())
        RaiseExceptionPosFmt(QStringLiteral("Не указано значение \"%s\"."), {what});
    Decimal r;
    if (!v.toDecimal().tryRounded(4, r))
        RaiseExceptionPosFmt(QStringLiteral("Значение \"%s\" вне допустимого диапазона."), {what});
    return r.units();
}

Variant CurrencyToVar(qint64 c) { return Variant(Decimal(c, 4)); }

// An amount of money in cents, exactly.
qint64 ToCents(const Variant &v, const QString &what, QWidget *at)
{
    if (v.isEmptyOrNull())
        RaiseExceptionPosFmt(QStringLiteral("Не указано значение \"%s\"."), {what}, at);
    Decimal r;
    if (!v.toDecimal().tryRounded(2, r))
        RaiseExceptionPosFmt(QStringLiteral("Значение \"%s\" вне допустимого диапазона."), {what}, at);
    return r.units();
}

Variant CentsToVar(qint64 c) { return Variant(Decimal(c, 2)); }

// ---- products table -------------------------------------------------------------

TFld *TWinTblProd::Field(const char *name) const
{
    return Tbl->GetObj()->GetFldByField(QString::fromLatin1(name));
}

void TWinTblProd::AddPaymBtns()
{
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Отметить неоплаченные"), [this] { SetPaym(); });
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Снять все отметки"), [this] {
        for (int i = 0; i < vt->TopCount(); ++i)
            if (vt->TopNode(i)->CheckState == Qt::Checked)
                vt->SetCheckState(vt->TopNode(i), Qt::Unchecked);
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

void TWinTblProd::SetPaym()
{
    TFld *pay = Field("DEALPROD_PAY"), *paid = Field("DEALPROD_PAID");
    for (int i = 0; i < Count(); ++i) {
        Variant vPay, vPaid;
        GetDataByIndexFld(i, pay, vPay);
        GetDataByIndexFld(i, paid, vPaid);
        // Null is less than any value.
        const bool unpaid = !vPay.isEmptyOrNull() && (vPaid.isEmptyOrNull() || vPaid.toFloat() < vPay.toFloat());
        vt->SetCheckState(vt->TopNode(i), unpaid ? Qt::Checked : Qt::Unchecked);
        if (!unpaid)
            vt->TopNode(i)->CheckState = Qt::Unchecked;
    }
    vt->viewport()->update();
}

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

void TWinTblProd::SetShip()
{
    TFld *ship = Field("DEALPROD_SHIP"), *shpd = Field("DEALPROD_SHPD");
    for (int i = 0; i < Count() && i < int(CountList.size()); ++i) {
        Variant v;
        GetDataByIndexFld(i, ship, v);
        SetDataByIndexFld(i, shpd, v - CurrencyToVar(CountList[size_t(i)]));
    }
    vt->viewport()->update();
}

// ---- payment and shipment tables --------------------------------------------------

std::unique_ptr<TWinCard> TWinTblPay::CreateCard(bool ANew)
{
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
    DetBook->ObjLinkList.Clear();
    DetBook->ObjLinkList.Add(childLink("DEAL", "DealProd"));
}

TWinTblProd *TWinDetBookPay::Products() const
{
    if (Count() == 0)
        return nullptr;
    return dynamic_cast<TWinTblProd *>(static_cast<TWinDetTbl *>((*this)[0])->WinTbl.get());
}

void TWinDetBookPay::Init(TObj *AObj, int AUserId)
{
    TWinDetBook::Init(AObj, AUserId);
    TWinTblProd *t = Products();
    if (!t)
        RaiseExceptionPos(QStringLiteral("Для продуктов сделки у пользователя нет таблицы: распределить платёж нельзя."));
    for (const char *f : {"DEALPROD_PAY", "DEALPROD_PAID"})
        if (!t->ColExist(t->Field(f)))
            missingColumn(t, t->Field(f));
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
    if (!t->EditableColumn(t->Field("DEALPROD_SHPD"), true))
        missingColumn(t, t->Field("DEALPROD_SHPD"), Parent);
    pinToolBar(t);
    t->AddShipBtns();
}

// ---- payment card -----------------------------------------------------------------

void TWinCardPay::CreateWinDetBook()
{
    WinDetBook = std::make_unique<TWinDetBookPay>(Owner, DetPanel);
    WinDetBook->Init(Card->Obj(), UserId.isEmptyOrNull() ? 0 : int(UserId.toInt()));
}

TWinTblProd *TWinCardPay::Products() const { return static_cast<TWinDetBookPay *>(WinDetBook.get())->Products(); }

void TWinCardPay::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TWinCard::InitDefaultValues(AObjLink, AParentId);
    WinDetBook->SetParentId(VarToIntNotNull(AParentId));
    WinDetBook->Open();
    Products()->GotoEnd();
    Products()->SetPaym();
}

void TWinCardPay::PostCard()
{
    if (!WinAtr->Atr->New) {
        TWinCard::PostCard();
        return;
    }
    TWinCtrlTree *c = WinAtr->GetWinCtrlTreeByField(QStringLiteral("DEALPAYM_SUM"));
    if (!c)
        RaiseExceptionPos(QStringLiteral("На карточке нет поля для внесения суммы платежа."), Form);
    const Variant v = c->GetValue();
    if (!v.isEmptyOrNull() && v.toFloat() == 0.0) {
        c->SetFocus();
        RaiseExceptionPos(QStringLiteral("Сумма платежа не может быть равна нулю."), Form);
    }
    if (v.isEmptyOrNull()) {
        c->SetFocus();
        RaiseExceptionPos(QStringLiteral("Не указана сумма платежа."), Form);
    }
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
    for (int i = 0; i < t->Count(); ++i) {
        if (t->vt->TopNode(i)->CheckState != Qt::Checked)
            continue;
        Variant vId, vPay, vPaid;
        t->GetDataByIndexFld(i, id, vId);
        t->GetDataByIndexFld(i, pay, vPay);
        t->GetDataByIndexFld(i, paid, vPaid);
        // Nothing paid yet reads as null.
        const qint64 owed = ToCents(vPay, pay->Capt(), t->vt)
                            - (vPaid.isEmptyOrNull() ? 0 : ToCents(vPaid, paid->Capt(), t->vt));
        shares.push_back({VarToIntNotNull(vId), owed, 0});
    }
    std::vector<qint64> owed;
    for (const TDealProdSum &sh : shares)
        owed.push_back(sh.DealProdPay);
    std::vector<qint64> split;
    try {
        split = SplitPayment(owed, S);
    } catch (const ExceptionPos &e) {
        throw ExceptionPos(e.Message(), t->vt);
    }
    for (size_t i = 0; i < shares.size(); ++i)
        shares[i].DealProdPaid = split[i];

    // A product that gets no share gets no row.
    std::vector<std::pair<int, Variant>> rows;
    for (const TDealProdSum &sh : shares)
        if (sh.DealProdPaid != 0)
            rows.emplace_back(sh.DealProdId, CentsToVar(sh.DealProdPaid));
    postWithRows(*WinAtr, "PRODPAYM", childLink("DEALPAYM", "Paym-ProdPaym"), rows, "PRODPAYM_SUM");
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
    Products()->MemCount();
    Products()->SetShip();
}

void TWinCardShip::PostCard()
{
    if (!WinAtr->Atr->New) {
        TWinCard::PostCard();
        return;
    }
    TWinTblProd *t = Products();
    if (t->Count() == 0)
        RaiseExceptionPos(QStringLiteral("Нет продуктов для отгрузки."), Form);
    TFld *id = t->Field("DEALPROD_ID"), *shpd = t->Field("DEALPROD_SHPD");
    std::vector<std::pair<int, Variant>> rows;
    for (int i = 0; i < t->Count(); ++i) {
        Variant cnt, vId;
        t->GetDataByIndexFld(i, shpd, cnt);
        if (zeroOrNull(cnt))
            continue;
        t->GetDataByIndexFld(i, id, vId);
        rows.emplace_back(VarToIntNotNull(vId), cnt);
    }
    if (rows.empty())
        RaiseExceptionPos(QStringLiteral("Укажите количество для отгрузки."), Form);
    postWithRows(*WinAtr, "PRODSHIP", childLink("DEALSHIP", "Ship-ProdShip"), rows, "PRODSHIP_CNT");
    CardPosted();
}

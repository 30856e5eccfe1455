#include "dealops.h"

#include "amounts.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"
#include "record/paysplit.h"

#include <utility>

namespace {

TFld *dealProdFld(const char *AField)
{
    return DB->ObjList->GetObjByTable(QStringLiteral("DEALPROD"))->GetFldByField(QString::fromLatin1(AField));
}

// Saves the new record AHead and, in the same write transaction, one row of
// ATable per entry of ARows under it through ALink.
void postWithRows(TAtr &AHead, const std::function<void()> &APost, const char *ATable, TObjLink *ALink,
                  const std::vector<std::pair<int, Variant>> &ARows, const char *AValueField)
{
    TObj *obj = DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
    obj->ReadAcc();
    TAtr atr;
    atr.SetObj(obj);
    TAtrUndo undo(AHead);
    TWriteTransaction tr;
    try {
        if (APost)
            APost();
        else
            AHead.Post();
        for (const auto &[prodId, value] : ARows) {
            atr.SetDefaultValues(ALink, AHead.RecId());
            atr.GetByField(QStringLiteral("DEALPROD_ID"))->SetValue(prodId);
            atr.GetByField(QString::fromLatin1(AValueField))->SetValue(value);
            atr.Post();
        }
        tr.Commit();
    } catch (...) {
        // The transaction goes first, whatever restoring the memory does.
        tr.Rollback();
        // The new record is new again, without the key of the rolled-back insert.
        undo.Restore();
        throw;
    }
}

}  // namespace

TObjLink *DealChildLink(const char *ATable, const char *ASId)
{
    TObjLink *l =
        DB->ObjList->GetObjByTable(QString::fromLatin1(ATable))->ChildList.GetBySId(QString::fromLatin1(ASId));
    if (!l)
        RaiseExceptionPosFmt(QStringLiteral("В каталоге нет связи \"%s\" у объекта \"%s\"."),
                             {QString::fromLatin1(ASId), QString::fromLatin1(ATable)});
    return l;
}

bool DealProdUnpaid(const Variant &APay, const Variant &APaid)
{
    return !APay.isEmptyOrNull() && (APaid.isEmptyOrNull() || APaid.toFloat() < APay.toFloat());
}

TDealProdSum DealProdDue(const Variant &AId, const Variant &APay, const Variant &APaid, QWidget *AAt)
{
    const qint64 pay = ToCents(APay, dealProdFld("DEALPROD_PAY")->Capt(), AAt);
    // Nothing paid yet reads as null.
    const qint64 paid = APaid.isEmptyOrNull() ? 0 : ToCents(APaid, dealProdFld("DEALPROD_PAID")->Capt(), AAt);
    return {VarToIntNotNull(AId), pay - paid, 0};
}

void SplitDealPayment(TDealProdSumList &AShares, qint64 APayment, QWidget *AAt)
{
    std::vector<qint64> owed;
    for (const TDealProdSum &sh : AShares)
        owed.push_back(sh.DealProdPay);
    std::vector<qint64> split;
    try {
        split = SplitPayment(owed, APayment);
    } catch (const ExceptionPos &e) {
        throw ExceptionPos(e.Message(), AAt);
    }
    for (size_t i = 0; i < AShares.size(); ++i)
        AShares[i].DealProdPaid = split[i];
}

Variant DealProdToShip(const Variant &AShip, qint64 AShipped) { return AShip - CurrencyToVar(AShipped); }

bool DealShipsQty(const Variant &AQty) { return !AQty.isEmptyOrNull() && AQty.toFloat() != 0.0; }

void PostDealPayment(TAtr &APaym, const TDealProdSumList &AShares, const std::function<void()> &APost)
{
    // A product that gets no share gets no row.
    std::vector<std::pair<int, Variant>> rows;
    for (const TDealProdSum &sh : AShares)
        if (sh.DealProdPaid != 0)
            rows.emplace_back(sh.DealProdId, CentsToVar(sh.DealProdPaid));
    postWithRows(APaym, APost, "PRODPAYM", DealChildLink("DEALPAYM", "Paym-ProdPaym"), rows, "PRODPAYM_SUM");
}

void PostDealShipment(TAtr &AShip, const TDealShipRowList &ARows, const std::function<void()> &APost, QWidget *AAt)
{
    if (ARows.empty())
        RaiseExceptionPos(QStringLiteral("Укажите количество для отгрузки."), AAt);
    std::vector<std::pair<int, Variant>> rows;
    for (const TDealShipRow &r : ARows)
        rows.emplace_back(r.DealProdId, r.Qty);
    postWithRows(AShip, APost, "PRODSHIP", DealChildLink("DEALSHIP", "Ship-ProdShip"), rows, "PRODSHIP_CNT");
}

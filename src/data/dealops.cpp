#include "dealops.h"

#include "amounts.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"
#include "record/paysplit.h"

#include <QStringList>

#include <memory>
#include <utility>

namespace {

TFld *dealProdFld(const char *AField)
{
    return DB->ObjList->GetObjByTable(QStringLiteral("DEALPROD"))->GetFldByField(QString::fromLatin1(AField));
}

// A product's figure that the save builds on, as the card read it.
struct TReadFigure {
    int DealProdId = 0;
    Variant Read;
    QString Capt;
};

// Reads the products' AField again under a lock, inside the open write
// transaction, and stops the save when any differs from what was read.
// Nothing paid or shipped yet reads as null, the same as zero.
void checkFigures(const std::vector<TReadFigure> &AFigures, const char *AField, const QString &AWhat,
                  const QString &AFigureName)
{
    TFld *fld = dealProdFld(AField);
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    // A desk that reads the lines through their read view locks each by
    // an update that changes nothing (the engine locks no row of a view).
    const QString table = DB->DataTable(QStringLiteral("DEALPROD"));
    const bool view = table != QLatin1String("DEALPROD");
    std::unique_ptr<TIBSQL> lock;
    if (view) {
        lock.reset(DB->CreateIBSQLC());
        lock->SetText(
            QStringLiteral("update %1 set DEALPROD_ID = DEALPROD_ID where DEALPROD_ID = :DEALPROD_ID").arg(table));
    }
    q->SetText(QStringLiteral("select %1 from %2 where DEALPROD_ID = :DEALPROD_ID%3")
                   .arg(QString::fromLatin1(AField), table, view ? QString() : QStringLiteral(" with lock")));
    std::vector<TDealProdChange> changes;
    QStringList lines;
    auto units = [&](const Variant &v) { return v.isEmptyOrNull() ? 0 : ToCurrency(v, fld->Capt()); };
    auto text = [&](const Variant &v) {
        return DB->VarToStrByFldType(v.isEmptyOrNull() ? CurrencyToVar(0) : v, fld->FldType());
    };
    for (size_t k = 0; k < AFigures.size(); ++k) {
        const TReadFigure &f = AFigures[k];
        if (f.Read.isUnassigned())
            continue;  // not compared
        if (lock) {
            lock->SetParam(QStringLiteral("DEALPROD_ID"), f.DealProdId);
            lock->ExecQuery();
        }
        q->SetParam(QStringLiteral("DEALPROD_ID"), f.DealProdId);
        TCursorGuard open(*q);
        q->ExecQuery();
        const QString capt = f.Capt.isEmpty() ? QString::number(f.DealProdId) : f.Capt;
        if (q->Eof()) {
            changes.push_back({int(k), Variant::null()});
            lines << QStringLiteral("«%1»: удалён из сделки").arg(capt);
            continue;
        }
        const Variant now = q->Fields(0).Value();
        if (units(now) == units(f.Read))
            continue;
        changes.push_back({int(k), now});
        lines << QStringLiteral("«%1»: %2 сейчас %3, у вас было %4").arg(capt, AFigureName, text(now), text(f.Read));
    }
    if (changes.empty())
        return;
    throw EDealProdChanged(QStringLiteral("Пока карточка была открыта у вас, другой пользователь изменил %1 "
                                          "продуктов этой сделки:\n")
                                   .arg(AWhat)
                               + lines.join(QLatin1Char('\n')),
                           std::move(changes));
}

// Saves the new record AHead and, in the same write transaction, one row of
// ATable per entry of ARows under it through ALink; ACHECK first compares
// what the rows were worked out from.
void postWithRows(TAtr &AHead, const std::function<void()> &APost, const char *ATable, TObjLink *ALink,
                  const std::vector<std::pair<int, Variant>> &ARows, const char *AValueField,
                  const std::function<void()> &ACheck)
{
    TObj *obj = DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
    obj->ReadAcc();
    TAtr atr;
    atr.SetObj(obj);
    TAtrUndo undo(AHead);
    TWriteTransaction tr;
    try {
        ACheck();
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
    return {VarToIntNotNull(AId), pay - paid, 0, APaid.isEmptyOrNull() ? Variant::null() : APaid, QString()};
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
    std::vector<TReadFigure> read;
    for (const TDealProdSum &sh : AShares)
        read.push_back({sh.DealProdId, sh.PaidRead, sh.Capt});
    postWithRows(APaym, APost, "PRODPAYM", DealChildLink("DEALPAYM", "Paym-ProdPaym"), rows, "PRODPAYM_SUM",
                 [&] { checkFigures(read, "DEALPROD_PAID", QStringLiteral("оплату"), QStringLiteral("оплачено")); });
}

void PostDealShipment(TAtr &AShip, const TDealShipRowList &ARows, const std::function<void()> &APost, QWidget *AAt)
{
    if (ARows.empty())
        RaiseExceptionPos(QStringLiteral("Укажите количество для отгрузки."), AAt);
    std::vector<std::pair<int, Variant>> rows;
    for (const TDealShipRow &r : ARows)
        rows.emplace_back(r.DealProdId, r.Qty);
    std::vector<TReadFigure> read;
    for (const TDealShipRow &r : ARows)
        read.push_back({r.DealProdId, r.ShippedRead, r.Capt});
    postWithRows(AShip, APost, "PRODSHIP", DealChildLink("DEALSHIP", "Ship-ProdShip"), rows, "PRODSHIP_CNT",
                 [&] { checkFigures(read, "DEALPROD_SHPD", QStringLiteral("отгрузку"), QStringLiteral("отгружено")); });
}

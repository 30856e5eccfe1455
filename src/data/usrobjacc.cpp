#include "usrobjacc.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"

#include <memory>

namespace {

// Writes the access record (a new row when its Id is null) inside the
// caller's write transaction; "no access" is stored as a null code. Returns
// the row's key and leaves the record alone: the caller takes a new key only
// after its transaction is committed.
Variant saveUOA(const TUOA &AUOA)
{
    TObj *obj = DB->ObjList->GetObjByTable(QStringLiteral("UOA"));
    TAtr atr;
    atr.SetObj(obj);
    const bool isNew = AUOA.Id().isEmptyOrNull();
    if (isNew) {
        atr.SetDefaultValues();
    } else {
        for (int i = 0; i < atr.Count(); ++i)
            atr[i]->ForCard = true;
        atr.SetRecId(VarToIntNotNull(AUOA.Id()));
    }
    atr.CopyDataFrom(AUOA);
    if (AUOA.NoOwn() == aNoAcc)
        atr.GetByField(QStringLiteral("NOOWNACC_ID"))->SetValue(Variant::null());
    if (AUOA.Own() == aNoAcc)
        atr.GetByField(QStringLiteral("OWNACC_ID"))->SetValue(Variant::null());
    atr.Post();
    return isNew ? atr.GetByField(QStringLiteral("UOA_ID"))->Value() : AUOA.Id();
}

QString tableOf(const TDetAcc &d) { return d.User ? QStringLiteral("UUA") : QStringLiteral("UGA"); }

// Writes one detail right inside the open write transaction; the key of the
// row that stands for it afterwards (null when there is none).
Variant saveDet(const TDetAcc &d, const Variant &AUOAId)
{
    const QString table = tableOf(d);
    const QString key = table + QStringLiteral("_ID");
    if (!d.RecId.isEmptyOrNull() && !d.Stored()) {
        std::unique_ptr<TIBSQL> del(DB->CreateIBSQLC());
        del->SetText(QStringLiteral("delete from %1 where %2 = :%2").arg(table, key));
        del->SetParam(key, d.RecId);
        del->ExecQuery();
        return Variant::null();
    }
    if (d.RecId.isEmptyOrNull() && !d.Stored())
        return Variant::null();
    // A record set of its own per row: values set for one row never leak
    // into the statement of the next.
    TAtr atr;
    atr.SetObj(DB->ObjList->GetObjByTable(table));
    TAtrItem *acc = atr.GetByField(QStringLiteral("ACC_ID"));
    if (!d.RecId.isEmptyOrNull()) {
        acc->ForCard = true;
        atr.SetRecId(VarToIntNotNull(d.RecId));
        acc->SetValue(DB->AccToCode(d.Acc));
        atr.Post();
        return d.RecId;
    }
    atr.SetDefaultValues();
    atr.GetByField(d.User ? QStringLiteral("USR_ID") : QStringLiteral("USRGRP_ID"))->SetValue(d.Id);
    atr.GetByField(QStringLiteral("UOA_ID"))->SetValue(AUOAId);
    acc->SetValue(DB->AccToCode(d.Acc));
    atr.Post();
    return atr.GetByField(key)->Value();
}

}  // namespace

std::vector<TDetAcc> LoadDetAcc(const Variant &AUOAId)
{
    std::vector<TDetAcc> r;
    if (AUOAId.isEmptyOrNull())
        return r;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    for (const bool user : {false, true}) {
        TDetAcc d;
        d.User = user;
        const QString table = tableOf(d);
        q->SetText(QStringLiteral("select * from %1 where UOA_ID = :UOA_ID").arg(table));
        q->SetParam(QStringLiteral("UOA_ID"), AUOAId);
        TCursorGuard open(*q);
        q->ExecQuery();
        while (!q->Eof()) {
            d.Id = q->FieldByName(user ? QStringLiteral("USR_ID") : QStringLiteral("USRGRP_ID")).Value();
            d.Acc = DB->CodeToAcc(q->FieldByName(QStringLiteral("ACC_ID")).Value());
            d.RecId = q->FieldByName(table + QStringLiteral("_ID")).Value();
            r.push_back(d);
            q->Next();
        }
    }
    return r;
}

TUsrObjAccKeys SaveUsrObjAcc(const TUOA &AUOA, const std::vector<TDetAcc> &AChanged)
{
    TUsrObjAccKeys keys;
    TWriteTransaction tr;
    // The access record first: a new one gets the key its details refer to.
    keys.UOAId = saveUOA(AUOA);
    for (const TDetAcc &d : AChanged)
        keys.RecIds.push_back(saveDet(d, keys.UOAId));
    tr.Commit();
    return keys;
}

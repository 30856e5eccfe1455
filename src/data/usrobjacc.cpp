#include "usrobjacc.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"

#include "accchoices.h"

#include <iterator>
#include <memory>

namespace {

// The fields of the access record that the rights editor changes.
const char *const kUOAFields[] = {"NOOWNACC_ID", "OWNACC_ID", "UOA_ADD", "UOA_TREE"};

bool isAccField(const QString &AField) { return AField.endsWith(QLatin1String("ACC_ID")); }

// A field's value as the rights mean it: a level (none stored is no
// access) or a flag.
Variant normalized(const QString &AField, const Variant &AValue)
{
    if (isAccField(AField)) {
        const TAcc a = DB->CodeToAcc(AValue);
        return Variant(int(a == aNone ? aNoAcc : a));
    }
    return Variant(!AValue.isEmptyOrNull() && AValue.toInt() != 0);
}

QString valueText(const QString &AField, const Variant &AValue)
{
    const Variant v = normalized(AField, AValue);
    if (isAccField(AField))
        return QStringLiteral("«%1»").arg(DB->AccToName(TAcc(v.toInt())));
    return v.toInt() ? QStringLiteral("да") : QStringLiteral("нет");
}

// The access record as it is in the database now, read in the open write
// transaction and locked: its key (null when there is none) and values.
struct TStoredUOA {
    Variant Id = Variant::null();
    VariantList Values;  // per kUOAFields; as a new record has them when there is none
};

TStoredUOA lockUOA(const TUOA &AUOA)
{
    TStoredUOA r;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(QStringLiteral("select UOA_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE from UOA "
                              "where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID order by UOA_ID with lock"));
    q->SetParam(QStringLiteral("USR_ID"), AUOA.UsrId());
    q->SetParam(QStringLiteral("OBJ_ID"), AUOA.ObjId());
    {
        TCursorGuard open(*q);
        q->ExecQuery();
        if (!q->Eof()) {
            const VariantList row = q->Row();
            r.Id = row[0];
            r.Values = row.mid(1);
            return r;
        }
    }
    // No access record yet: the user's row is held instead, so that a second
    // administrator adding one at the same time waits for this one.
    q->SetText(QStringLiteral("select USR_ID from USR where USR_ID = :USR_ID with lock"));
    q->SetParam(QStringLiteral("USR_ID"), AUOA.UsrId());
    TCursorGuard open(*q);
    q->ExecQuery();
    if (q->Eof())
        RaiseExceptionPosFmt(QStringLiteral("Пользователя с кодом %s больше нет."), {AUOA.UsrId()});
    r.Values = {DB->AccToCode(aNoAcc), DB->AccToCode(aNoAcc), Variant(false), Variant(false)};
    return r;
}

// Writes the access record inside the caller's write transaction: a new row
// when ASTORED has none, otherwise the fields that differ from AREAD (every
// field without it). "No access" is stored as a null code. Returns the row's
// key and leaves the record alone: the caller takes a new key only after
// its transaction is committed.
Variant saveUOA(const TUOA &AUOA, const TUOA *ARead, const TStoredUOA &AStored)
{
    TObj *obj = DB->ObjList->GetObjByTable(QStringLiteral("UOA"));
    TAtr atr;
    atr.SetObj(obj);
    const bool isNew = AStored.Id.isEmptyOrNull();
    auto changed = [&](const QString &AField) {
        return !ARead || normalized(AField, AUOA.GetVar(AField)) != normalized(AField, ARead->GetVar(AField));
    };
    if (isNew) {
        atr.SetDefaultValues();
        for (int k = 0; k < AUOA.Count(); ++k)
            if (AUOA.Item(k).Field != QLatin1String("UOA_ID"))
                atr.GetByField(AUOA.Item(k).Field)->SetValue(AUOA.Item(k).Value);
    } else {
        atr.SetRecId(VarToIntNotNull(AStored.Id));
        bool any = false;
        for (const char *f : kUOAFields) {
            const QString field = QString::fromLatin1(f);
            if (changed(field)) {
                atr.GetByField(field)->ForCard = true;
                atr.GetByField(field)->SetValue(AUOA.GetVar(field));
                any = true;
            }
        }
        if (!any)
            return AStored.Id;
    }
    for (const char *f : {"NOOWNACC_ID", "OWNACC_ID"}) {
        TAtrItem *i = atr.GetByField(QString::fromLatin1(f));
        if (DB->CodeToAcc(i->Value()) == aNoAcc)
            i->SetValue(Variant::null());
    }
    atr.Post();
    return isNew ? atr.GetByField(QStringLiteral("UOA_ID"))->Value() : AStored.Id;
}

QString tableOf(const TDetAcc &d) { return d.User ? QStringLiteral("UUA") : QStringLiteral("UGA"); }
QString ownerOf(const TDetAcc &d) { return d.User ? QStringLiteral("USR_ID") : QStringLiteral("USRGRP_ID"); }

// The detail right D as it is stored under the access record AUOAId now,
// locked: its level (the default when no row) and its row's key.
std::pair<TAcc, Variant> lockDet(const TDetAcc &d, const Variant &AUOAId)
{
    if (AUOAId.isEmptyOrNull())
        return {DetAccDefault(d.User), Variant::null()};
    const QString table = tableOf(d);
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(QStringLiteral("select ACC_ID, %1_ID from %1 where UOA_ID = :UOA_ID and %2 = :OWNER "
                              "order by %1_ID with lock")
                   .arg(table, ownerOf(d)));
    q->SetParam(QStringLiteral("UOA_ID"), AUOAId);
    q->SetParam(QStringLiteral("OWNER"), d.Id);
    TCursorGuard open(*q);
    q->ExecQuery();
    if (q->Eof())
        return {DetAccDefault(d.User), Variant::null()};
    const VariantList row = q->Row();
    const TAcc a = DB->CodeToAcc(row[0]);
    return {a == aNone ? DetAccDefault(d.User) : a, row[1]};
}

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
    atr.GetByField(ownerOf(d))->SetValue(d.Id);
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

TUsrObjAccKeys SaveUsrObjAcc(const TUOA &AUOA, const std::vector<TDetAcc> &AChanged, const TUOA *ARead)
{
    TUsrObjAccKeys keys;
    TWriteTransaction tr;
    const TStoredUOA stored = lockUOA(AUOA);
    std::vector<TAccChange> changes;
    QStringList lines;
    TObj *uoaObj = DB->ObjList->GetObjByTable(QStringLiteral("UOA"));
    if (ARead)
        for (size_t k = 0; k < std::size(kUOAFields); ++k) {
            const QString field = QString::fromLatin1(kUOAFields[k]);
            const Variant mine = normalized(field, AUOA.GetVar(field));
            const Variant read = normalized(field, ARead->GetVar(field));
            const Variant now = normalized(field, stored.Values[qsizetype(k)]);
            if (mine == read || now == read || now == mine)
                continue;
            if (isAccField(field))
                changes.push_back({field, -1, Variant::null(), TAcc(now.toInt())});
            else
                changes.push_back({field, -1, now});
            lines << QStringLiteral("\"%1\": сейчас %2, у вас %3")
                         .arg(uoaObj->GetFldByField(field)->Capt(), valueText(field, now), valueText(field, mine));
        }
    // The detail rights are written over the rows as they are now.
    std::vector<TDetAcc> dets = AChanged;
    for (size_t k = 0; k < dets.size(); ++k) {
        TDetAcc &d = dets[k];
        const auto [nowAcc, nowRecId] = lockDet(d, stored.Id);
        d.RecId = nowRecId;
        if (d.ReadAcc == aNone || nowAcc == d.ReadAcc || d.Acc == d.ReadAcc || nowAcc == d.Acc)
            continue;
        changes.push_back({QString(), int(k), DB->AccToCode(nowAcc), nowAcc, nowRecId});
        lines << QStringLiteral("\"%1\": сейчас «%2», у вас «%3»")
                     .arg(d.Capt.isEmpty() ? d.Id.toString() : d.Capt, DB->AccToName(nowAcc), DB->AccToName(d.Acc));
    }
    if (!changes.empty())
        throw EAccChangedSinceRead(QStringLiteral("Пока права были открыты у вас, другой администратор изменил и "
                                                  "сохранил:\n")
                                       + lines.join(QLatin1Char('\n')),
                                   std::move(changes));
    // The access record first: a new one gets the key its details refer to.
    keys.UOAId = saveUOA(AUOA, ARead, stored);
    for (const TDetAcc &d : dets)
        keys.RecIds.push_back(saveDet(d, keys.UOAId));
    tr.Commit();
    return keys;
}

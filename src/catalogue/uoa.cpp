/*
 * Loads one user's rights on one catalogue object and lets TObj check them. The constructor takes
 * its fields from the UOA catalogue object and prepares a select by user and object. Load runs
 * that select and either copies the found row or fills defaults for the pair. ReadAcc must run
 * before CanAcc, which raises when no rights are loaded. CanAcc chooses between the owner level
 * and the non-owner level.
 */
#include "uoa.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"

TUOA::TUOA()
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("UOA")));
    m_ibsqls.reset(DB->CreateIBSQLS());
    m_ibsqls->SetText(QStringLiteral("select * from UOA where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID"));
}

TUOA::~TUOA() = default;

TAcc TUOA::NoOwn() const { return DB->CodeToAcc(NoOwnId()); }
void TUOA::SetNoOwn(TAcc AAcc) { SetVar(QStringLiteral("NOOWNACC_ID"), DB->AccToCode(AAcc)); }
TAcc TUOA::Own() const { return DB->CodeToAcc(OwnId()); }
void TUOA::SetOwn(TAcc AAcc) { SetVar(QStringLiteral("OWNACC_ID"), DB->AccToCode(AAcc)); }

void TUOA::InitData()
{
    SetId(Variant::null());
    SetUsrId(Variant::null());
    SetObjId(Variant::null());
    SetNoOwn(aNoAcc);
    SetOwn(aNoAcc);
    SetAddNew(false);
    SetTree(false);
}

void TUOA::Load(int AUsrId, int AObjId)
{
    TIBSQL &q = *m_ibsqls;
    TCursorGuard open(q);
    q.SetParam(QStringLiteral("USR_ID"), AUsrId);
    q.SetParam(QStringLiteral("OBJ_ID"), AObjId);
    q.ExecQuery();
    if (q.Eof()) {
        InitData();
        SetUsrId(AUsrId);
        SetObjId(AObjId);
    } else {
        CopyDataFrom(q);
        // A stored level of aNone is read as aNoAcc, the same level that a pair without a row
        // gets.
        if (NoOwn() == aNone)
            SetNoOwn(aNoAcc);
        if (Own() == aNone)
            SetOwn(aNoAcc);
    }
}

// ---- TObj's access operations ------------------------------------------------

void TObj::ReadAcc()
{
    if (!Acc)
        Acc = std::make_unique<TUOA>();
    Acc->Load(DB->CurrentUserId, Id());
}

TFld *TObj::GetAccFld() const
{
    for (TFld *f : FldList)
        if (f->Acc())
            return f;
    return nullptr;
}

bool TObj::CanAcc(const Variant &AOwn, const Variant &AGrp, const Variant &AUsr, TAcc AAcc) const
{
    if (!Acc)
        RaiseExceptionPosFmt(QStringLiteral("TObj.CanAcc: Права доступа к объекту \"%s\" не загружены."), {Capt()});
    TAcc level;
    // Owner rules apply only when the object has an access field and the record names an owner;
    // aDetail defers to the record's user code, then to its group code.
    if (GetAccFld() && !AOwn.isEmptyOrNull()) {
        if (Acc->Own() != aDetail)
            level = Acc->Own();
        else if (!AUsr.isEmptyOrNull())
            level = DB->CodeToAcc(AUsr);
        else
            level = DB->CodeToAcc(AGrp.isEmptyOrNull() ? Variant::null() : AGrp);
    } else {
        level = Acc->NoOwn();
    }
    // Access is granted when the level's enum value is at least that of the one asked for.
    return int(level) >= int(AAcc);
}

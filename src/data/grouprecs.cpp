/*
 * Moves the records of a tree-grouped object between groups, finding the group field through the
 * object's tree link. One function rewrites many rows with a nested-set range query. Another reads
 * one record's group, and the third changes a single record through TAtr in a transaction of its
 * own.
 */
#include "grouprecs.h"

#include "catalogue/objlist.h"
#include "data/tree.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"

#include <memory>

namespace {

// The key of the root group, which is never deleted.
constexpr int RootGrpId = 1;

}  // namespace

void MoveGroupRecordsToRoot(TObj *AObj, const TTreeItem *AGroup)
{
    TObjLink *link = AObj->GetObjTreeLink();
    TObj *grp = link->ParentObj();
    const QString fld = link->ChildFld()->Field();
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->Add(QStringLiteral("update %1 T0").arg(DB->DataTable(AObj->Table())));
    q->Add(QStringLiteral("set T0.%1 = :ROOT").arg(fld));
    // The subquery selects every group whose bounds lie inside AGroup's: for bounds 4 and 9,
    // groups at 5..6 or 4..9 qualify, so AGroup itself and every group below it are covered.
    q->Add(QStringLiteral("where T0.%1 in (").arg(fld));
    q->Add(QStringLiteral("  select T1.%1").arg(grp->PKFld->Field()));
    q->Add(QStringLiteral("  from %1 T1").arg(grp->Table()));
    q->Add(
        QStringLiteral("  where T1.%1 >= :LFT and T1.%2 <= :RGT)")
            .arg(grp->GetFldBySId(QStringLiteral("Lft"))->Field(), grp->GetFldBySId(QStringLiteral("Rgt"))->Field()));
    q->SetParam(QStringLiteral("ROOT"), RootGrpId);
    q->SetParam(QStringLiteral("LFT"), AGroup->Lft());
    q->SetParam(QStringLiteral("RGT"), AGroup->Rgt());
    q->ExecQuery();
}

int GroupOfRecord(TObj *AObj, const Variant &ARecId)
{
    const QString grpFld = AObj->GetObjTreeLink()->ChildFld()->Field();
    const QString pk = AObj->PKFld->Field();
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    // The parameter is named after the key column itself, so SetParam uses pk as its name.
    q->SetText(QStringLiteral("select %1\r\nfrom %2\r\nwhere %3 = :%3").arg(grpFld, DB->DataTable(AObj->Table()), pk));
    q->SetParam(pk, ARecId);
    q->ExecQuery();
    const int g = q->Eof() ? 0 : q->Fields(0).AsInteger();
    q->Close();
    return g;
}

void MoveRecordToGroup(TObj *AObj, int ARecId, int AGrpId)
{
    TAtr atr;
    atr.SetObj(AObj);
    // Only the group field is set; it is found through the tree link, the same way the other
    // functions find it.
    TAtrItem *grp = atr.GetByFld(AObj->GetObjTreeLink()->ChildFld());
    grp->ForCard = true;
    atr.SetRecId(ARecId);
    grp->SetValue(AGrpId);
    TWriteTransaction tr;
    atr.Post();
    tr.Commit();
}

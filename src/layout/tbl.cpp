#include "tbl.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layoutload.h"
#include "nestedset.h"

namespace {

QString objOrLinkWhere(TObj *AObj, TObjLink *AObjLink)
{
    if (AObjLink)
        return QStringLiteral("where T.DEP_ID = ") + QString::number(AObjLink->Id());
    return QStringLiteral("where T.OBJ_ID = ") + QString::number(AObj->Id());
}

QString devOrder()
{
    return DevMode ? QStringLiteral("order by T.TBL_DEV desc") : QStringLiteral("order by T.TBL_DEV");
}

}  // namespace

// ---- TTblTree ---------------------------------------------------------------

TTblTree::TTblTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBLTREE"))); }

void TTblTree::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

TTblTree *TTblTree::AddChild(std::unique_ptr<TTblTree> AChild)
{
    AChild->Parent = this;
    TblTreeList.push_back(std::move(AChild));
    return TblTreeList.back().get();
}

// ---- TTbl -------------------------------------------------------------------

TTbl::TTbl() : m_ibsqls(DB->CreateIBSQLS()), m_ibsqlc(DB->CreateIBSQLC())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBL")));
}

TTbl::~TTbl() = default;

TObj *TTbl::GetObj() const
{
    if (m_obj)
        return m_obj;
    if (m_objLink && m_objLink->ChildFld())
        return m_objLink->ChildFld()->Obj();
    return nullptr;
}

bool TTbl::takeRow(TObj *AObj, bool ARaise)
{
    TIBSQL &q = *m_ibsqls;
    if (q.Eof()) {
        q.Close();
        if (!ARaise)
            return false;
        if (AObj)
            RaiseExceptionPosFmt(QStringLiteral("Для объекта \"%s\" не создана таблица."), {AObj->Capt()});
        RaiseExceptionPos(QStringLiteral("Таблица не найдена."));
    }
    CopyDataFrom(q);
    q.Close();
    m_obj = ObjId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(ObjId()));
    m_objLink = ObjLinkId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjLinkById(VarToIntNotNull(ObjLinkId()));
    LoadTree();
    return true;
}

bool TTbl::LoadById(int AId, bool ARaise)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select T.*\r\nfrom TBL T\r\nwhere T.TBL_ID = ") + QString::number(AId)},
                        [&] { return takeRow(nullptr, ARaise); });
}

bool TTbl::LoadBySId(TObj *AObj, TObjLink *AObjLink, const QString &ASId, bool ARaise)
{
    return LoadFirstRow(
        *m_ibsqls,
        {QStringLiteral("select T.*\r\nfrom TBL T\r\n") + objOrLinkWhere(AObj, AObjLink)
         + QStringLiteral("\r\nand T.TBL_SID = :TBL_SID\r\n") + devOrder()},
        [&] { return takeRow(AObj, ARaise); }, QStringLiteral("TBL_SID"), ASId);
}

bool TTbl::LoadByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise)
{
    const QString where = objOrLinkWhere(AObj, AObjLink);
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select T.*\r\nfrom USRTBL U\r\njoin TBL T on T.TBL_ID = U.TBL_ID\r\n") + where
                             + QStringLiteral("\r\nand U.USR_ID = ") + QString::number(AUserId),
                         QStringLiteral("select T.*\r\nfrom TBL T\r\n") + where
                             + QStringLiteral("\r\nand T.TBL_DEFAULT = 1\r\n") + devOrder()},
                        [&] { return takeRow(AObj, ARaise); });
}

void TTbl::LoadTree()
{
    TblTree.reset();
    TIBSQL &q = *m_ibsqls;
    q.SetText(QStringLiteral("select *\r\nfrom TBLTREE\r\nwhere TBL_ID = :TBL_ID\r\norder by TBLTREE_LFT"));
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("TBL_ID"), Id());
        q.ExecQuery();
        while (!q.Eof()) {
            auto n = std::make_unique<TTblTree>();
            n->CopyDataFrom(q);
            if (!TblTree) {
                if (!n->GetVar(QStringLiteral("FLD_ID")).isEmptyOrNull())
                    n->SetFld(DB->ObjList->GetFldById(n->FldId()));
                TblTree = std::move(n);
            } else {
                n->SetFld(DB->ObjList->GetFldById(n->FldId()));
                TTblTree *parent = FindNestedSetParent(
                    TblTree.get(), n->Lft(), n->Rgt(), [](TTblTree * t) -> auto & { return t->TblTreeList; });
                if (!parent) {
                    TObj *o = GetObj();
                    RaiseExceptionPosFmt(
                        QStringLiteral("Обнаружено нарушение структуры дерева для таблицы \"%s\" (объект: \"%s\")."),
                        {Capt(), o ? o->Capt() : QString()});
                }
                parent->AddChild(std::move(n));
            }
            q.Next();
        }
    }
    ComputeHeaders();
}

void TTbl::ComputeHeaders()
{
    if (TblTree)
        computeLongCapt(TblTree.get());
}

void TTbl::computeLongCapt(TTblTree *ANode)
{
    QString capt = ANode->Fld() ? ANode->Fld()->Capt() : QString();
    for (TTblTree *a = ANode->Parent; a && a->Parent; a = a->Parent)
        capt = (a->Fld() ? a->Fld()->Capt() : QString()) + QLatin1Char('>') + capt;
    ANode->LongCapt = capt;
    for (auto &c : ANode->TblTreeList)
        computeLongCapt(c.get());
}

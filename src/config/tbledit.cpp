/*
 * Creates the root column of a new table layout and replaces a layout's whole column tree. Columns
 * are stored as TBLTREE rows keyed by TBL_ID, each carrying left and right bounds numbered
 * depth-first, so a column's subtree lies between its bounds. SaveTree checks the whole tree
 * first, numbers it, then deletes and rewrites every row in one write transaction. Only after the
 * commit does it hand the row keys, parent pointers and the tree itself to the TTbl and recompute
 * its headers. TAtrTbl::Post adds the root row once a new TBL record has been posted.
 */
#include "tbledit.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "layout/tbl.h"

#include <functional>
#include <vector>

namespace {

TObj *catObj(const char *ATable) { return DB->ObjList->GetObjByTable(QLatin1String(ATable)); }

// The object whose rows a layout record shows: its own object, else the
// child object of its link; null when neither is known.
TObj *shownObj(const Variant &AObjId, const Variant &ALinkId)
{
    // An object id, when given, decides alone: an unknown id gives null without trying the link.
    if (!AObjId.isEmptyOrNull()) {
        for (const auto &o : *DB->ObjList)
            if (o->Id() == VarToIntNotNull(AObjId))
                return o.get();
        return nullptr;
    }
    // The first object whose child list holds the link decides; a link without a child field gives
    // null.
    if (!ALinkId.isEmptyOrNull())
        for (const auto &o : *DB->ObjList)
            if (TObjLink *l = o->ChildList.GetById(VarToIntNotNull(ALinkId)))
                return l->ChildFld() ? l->ChildFld()->Obj() : nullptr;
    return nullptr;
}

// How many columns the subtree of ANode has, itself included.
int countNodes(const TTblTree &ANode)
{
    int n = 1;
    // Example: a root with one leaf and one link column holding a leaf counts 1 + 1 + (1 + 1) = 4.
    for (const auto &c : ANode.TblTreeList)
        n += countNodes(*c);
    return n;
}

// Whether a field shows under the subtree of ANode.
bool hasLeaf(const TTblTree &ANode)
{
    for (const auto &c : ANode.TblTreeList)
        if (c->TblTreeList.empty() || hasLeaf(*c))
            return true;
    return false;
}

// Refuses a column whose field is not one of AObj's, or that holds columns
// without being a link field.
void checkColumns(const TTblTree &ANode, const TObj *AObj)
{
    for (const auto &c : ANode.TblTreeList) {
        TFld *f = c->Fld();
        if (!f)
            RaiseExceptionPos(QStringLiteral("У столбца таблицы не указано поле."));
        // AObj is the shown object at the top level, and the object a link column reaches below
        // it.
        if (f->Obj() != AObj)
            RaiseExceptionPosFmt(QStringLiteral("Поле \"%s\" не принадлежит объекту \"%s\": столбец с ним здесь стоять "
                                                "не может."),
                                 {f->Capt(), AObj ? AObj->Capt() : QString()});
        if (f->Virt())
            RaiseExceptionPosFmt(QStringLiteral("Поле \"%s\" вычисляется при показе и в таблицу не выбирается."),
                                 {f->Capt()});
        if (c->TblTreeList.empty())
            continue;
        TObj *referred = ReferredObj(f);
        if (!referred)
            RaiseExceptionPosFmt(QStringLiteral("Поле \"%s\" не ссылка: под его столбцом не может быть других."),
                                 {f->Capt()});
        // The columns under a link column must belong to the object that link refers to.
        checkColumns(*c, referred);
    }
}

// Bounds in depth-first order, the first left bound ALft.
int number(TTblTree &ANode, int ALft)
{
    // Example: a root with two leaves gets lft 1; the first leaf gets 2 and 3, the second 4 and 5,
    // and the root rgt 6. A root without children gets 1 and 2, the same bounds TAtrTbl::Post
    // gives.
    ANode.SetLft(ALft);
    int next = ALft + 1;
    for (auto &c : ANode.TblTreeList)
        next = number(*c, next) + 1;
    ANode.SetRgt(next);
    return next;
}

}  // namespace

TObj *ReferredObj(const TFld *AFld)
{
    if (!AFld || AFld->FldType() != ftFK || !AFld->Obj())
        return nullptr;
    const TObjLink *l = AFld->Obj()->ParentList.GetByFld(AFld);
    return l ? l->ParentObj() : nullptr;
}

void TAtrTbl::Post()
{
    // Kept from before the post, because the root column is added only for a record that was new.
    const bool wasNew = New;
    TObj *shown = nullptr;
    if (wasNew) {
        shown = shownObj(GetByField(QStringLiteral("OBJ_ID"))->Value(), GetByField(QStringLiteral("DEP_ID"))->Value());
        // Checked before TAtr::Post, so a refused layout writes nothing.
        if (!shown || !shown->PKFld)
            RaiseExceptionPos(QStringLiteral("Таблица должна принадлежать объекту или связи из каталога."));
    }
    TAtr::Post();
    if (!wasNew)
        return;
    TAtr root;
    root.SetObj(catObj("TBLTREE"));
    root.SetDefaultValues();
    // RecId is the key of the TBL row that was just posted.
    root.GetByField(QStringLiteral("TBL_ID"))->SetValue(RecId());
    root.GetByField(QStringLiteral("FLD_ID"))->SetValue(shown->PKFld->Id());
    root.GetByField(QStringLiteral("TBLTREE_LFT"))->SetValue(1);
    root.GetByField(QStringLiteral("TBLTREE_RGT"))->SetValue(2);
    root.Post();
}

int SaveTree(TTbl &ATbl, std::unique_ptr<TTblTree> AColumns)
{
    // A layout whose id is not above zero has never been stored, so it has no rows to replace.
    if (ATbl.Id() <= 0 || !AColumns)
        RaiseExceptionPos(QStringLiteral("Таблица не выбрана."));
    TObj *shown = ATbl.GetObj();
    if (!shown || !shown->PKFld)
        RaiseExceptionPosFmt(QStringLiteral("Объект таблицы \"%s\" не найден в каталоге."), {ATbl.Capt()});
    if (!hasLeaf(*AColumns))
        RaiseExceptionPosFmt(QStringLiteral("В таблице \"%s\" не остаётся ни одного столбца. Отметьте хотя бы одно "
                                            "поле."),
                             {ATbl.Capt()});
    // All checks finish before the transaction opens, so a refused tree changes neither the
    // database nor ATbl.
    checkColumns(*AColumns, shown);

    // The root stands for the record: the key of its object, as the root of
    // a new layout has it (kept from the stored root when there is one).
    AColumns->Parent = nullptr;
    // When there is a stored root with a field, its field is kept; otherwise the object's key
    // field is used.
    AColumns->SetFld(ATbl.TblTree && ATbl.TblTree->Fld() ? ATbl.TblTree->Fld() : shown->PKFld);
    number(*AColumns, 1);

    // Collected during the writes and applied only after the commit, so a failed save leaves ATbl
    // unchanged.
    std::vector<std::pair<TTblTree *, Variant>> keys;
    {
        TWriteTransaction tr;
        try {
            std::unique_ptr<TIBSQL> del(DB->CreateIBSQLC());
            // Every old row goes first, so the new bounds never sit beside stale ones.
            del->SetText(QStringLiteral("delete from TBLTREE where TBL_ID = :TBL_ID"));
            del->SetParam(QStringLiteral("TBL_ID"), ATbl.Id());
            del->ExecQuery();
            TAtr row;
            row.SetObj(catObj("TBLTREE"));
            // std::function lets the lambda call itself. It reuses one row, reset each time, and
            // visits nodes in the same pre-order as number.
            std::function<void(TTblTree &)> write = [&](TTblTree &ANode) {
                row.SetDefaultValues();
                row.GetByField(QStringLiteral("TBL_ID"))->SetValue(ATbl.Id());
                row.GetByField(QStringLiteral("FLD_ID"))->SetValue(ANode.Fld()->Id());
                row.GetByField(QStringLiteral("TBLTREE_LFT"))->SetValue(ANode.Lft());
                row.GetByField(QStringLiteral("TBLTREE_RGT"))->SetValue(ANode.Rgt());
                row.Post();
                keys.emplace_back(&ANode, row.GetByField(QStringLiteral("TBLTREE_ID"))->Value());
                for (auto &c : ANode.TblTreeList)
                    write(*c);
            };
            write(*AColumns);
            tr.Commit();
        } catch (...) {
            // The rollback comes before the rethrow; the tree in AColumns is dropped along with
            // the exception.
            tr.Rollback();
            throw;
        }
    }
    // Committed: the layout in memory takes the tree as stored.
    for (auto &[node, key] : keys) {
        node->SetVar(QStringLiteral("TBLTREE_ID"), key);
        node->SetVar(QStringLiteral("TBL_ID"), ATbl.Id());
        // Every node's children get their parent pointer; the root's parent stays null, as set
        // before numbering.
        for (auto &c : node->TblTreeList)
            c->Parent = node;
    }
    // Counted before the move, while AColumns still owns the tree.
    const int written = countNodes(*AColumns);
    ATbl.TblTree = std::move(AColumns);
    ATbl.ComputeHeaders();
    return written;
}

/*
 * Reads a detail book with the ids of its DETDEP links, and rewrites those rows. SaveDetDeps loads
 * the book through ReadDetBook and checks each link against the book's object in memory. It then
 * deletes all of the book's DETDEP rows and posts one row per link, in one write transaction that
 * is rolled back and rethrown on any failure. The order of ALinks becomes the order of the new
 * DETDEP keys, and ReadDetBook sorts by those keys.
 */
#include "detbookedit.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/tdb.h"

#include <algorithm>
#include <memory>

namespace {

// A link as the check list names it: its caption, else its child's.
QString linkName(const TObjLink *ALink)
{
    // A null link gets an empty name, so the message about a null entry can still be formatted.
    if (!ALink)
        return QString();
    if (!ALink->Capt().isEmpty())
        return ALink->Capt();
    // Falls back to the child object's Capt2, and is empty when the link has no child field or
    // that field has no object.
    return ALink->ChildFld() && ALink->ChildFld()->Obj() ? ALink->ChildFld()->Obj()->Capt2() : QString();
}

}  // namespace

std::optional<TDetBookRow> ReadDetBook(int ABookId)
{
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select OBJ_ID, DETBOOK_CAPT from DETBOOK where DETBOOK_ID = :DETBOOK_ID"));
    q->SetParam(QStringLiteral("DETBOOK_ID"), ABookId);
    TDetBookRow r;
    {
        // The braces end this guard before the same statement gets its second text.
        TCursorGuard open(*q);
        q->ExecQuery();
        if (q->Eof())
            return std::nullopt;
        r.ObjId = q->FieldByName(QStringLiteral("OBJ_ID")).AsInteger();
        r.Capt = q->FieldByName(QStringLiteral("DETBOOK_CAPT")).AsString();
    }
    // Written in the order shown, so the keys give that order.
    q->SetText(QStringLiteral("select DEP_ID from DETDEP where DETBOOK_ID = :DETBOOK_ID order by DETDEP_ID"));
    q->SetParam(QStringLiteral("DETBOOK_ID"), ABookId);
    TCursorGuard open(*q);
    q->ExecQuery();
    for (; !q->Eof(); q->Next())
        r.LinkIds.push_back(q->FieldByName(QStringLiteral("DEP_ID")).AsInteger());
    return r;
}

int SaveDetDeps(int ABookId, const std::vector<TObjLink *> &ALinks)
{
    const std::optional<TDetBookRow> book = ReadDetBook(ABookId);
    if (!book)
        RaiseExceptionPos(QStringLiteral("Набор деталей не найден."));
    TObj *obj = DB->ObjList->GetObjById(book->ObjId);
    if (!obj)
        RaiseExceptionPosFmt(QStringLiteral("Объект набора деталей \"%s\" не найден в каталоге."), {book->Capt});
    if (ALinks.empty())
        RaiseExceptionPosFmt(
            QStringLiteral("В наборе деталей \"%s\" не остаётся ни одной детали. Отметьте хотя бы одну связь."),
            {book->Capt});
    for (auto i = ALinks.begin(); i != ALinks.end(); ++i) {
        TObjLink *l = *i;
        if (!l || obj->ChildList.IndexOf(l) < 0 || !l->Det())
            RaiseExceptionPosFmt(QStringLiteral("Связь \"%s\" не деталь объекта \"%s\": в его наборе деталей её быть "
                                                "не может."),
                                 {linkName(l), obj->Capt()});
        // Only the entries before i are searched, so a duplicate is reported where it occurs the
        // second time. For example, {a, b, a} fails at index 2.
        if (std::find(ALinks.begin(), i, l) != i)
            RaiseExceptionPosFmt(QStringLiteral("Связь \"%s\" отмечена в наборе деталей дважды."), {linkName(l)});
    }

    TObj *detdep = DB->ObjList->GetObjByTable(QStringLiteral("DETDEP"));
    TWriteTransaction tr;
    try {
        std::unique_ptr<TIBSQL> del(DB->CreateIBSQLC());
        del->SetText(QStringLiteral("delete from DETDEP where DETBOOK_ID = :DETBOOK_ID"));
        del->SetParam(QStringLiteral("DETBOOK_ID"), ABookId);
        // Every old row goes first, so links left out of ALinks are dropped and the rest are
        // written again with new keys in the given order.
        del->ExecQuery();
        for (TObjLink *l : ALinks) {
            TAtr row;
            row.SetObj(detdep);
            row.SetDefaultValues();
            row.GetByField(QStringLiteral("DETBOOK_ID"))->SetValue(ABookId);
            row.GetByField(QStringLiteral("DEP_ID"))->SetValue(l->Id());
            row.Post();
        }
        tr.Commit();
    } catch (...) {
        tr.Rollback();
        throw;
    }
    return int(ALinks.size());
}

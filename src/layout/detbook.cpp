/*
 * Loads a detail book, which is a DETBOOK row and its DETDEP rows, each naming one of the object's
 * child links to show as a tab. The Load methods run their queries through LoadFirstRow on the
 * shared statement. takeRow then copies the row, resolves Obj and calls loadDetails, which
 * rebuilds ObjLinkList from the DETDEP rows. A row whose link the object lacks is reported as a
 * load problem and skipped.
 */
#include "detbook.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layoutload.h"

namespace {
// LoadFirstRow keeps only the first row, so in DevMode a book with the larger DETBOOK_DEV wins
// over the others.
QString devOrder()
{
    return DevMode ? QStringLiteral("order by D.DETBOOK_DEV desc") : QStringLiteral("order by D.DETBOOK_DEV");
}
}  // namespace

TDetBook::TDetBook() : m_ibsqls(DB->CreateIBSQLS())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("DETBOOK")));
}

TDetBook::~TDetBook() = default;

// With no row it returns false when RaiseLoad is off, otherwise it raises. The statement is closed
// before loadDetails reuses it.
bool TDetBook::takeRow(TObj *AObj)
{
    TIBSQL &q = *m_ibsqls;
    if (q.Eof()) {
        q.Close();
        if (!RaiseLoad)
            return false;
        if (AObj)
            RaiseExceptionPosFmt(QStringLiteral("Для объекта \"%s\" набор деталей не создан."), {AObj->Capt()});
        RaiseExceptionPos(QStringLiteral("Набор деталей не найден."));
    }
    CopyDataFrom(q);
    q.Close();
    // loadDetails looks the links up through Obj, so Obj must be set from the row first.
    Obj = DB->ObjList->GetObjById(ObjId());
    loadDetails();
    return true;
}

void TDetBook::loadDetails()
{
    // A book loaded again lists only the links this load reads.
    ObjLinkList.Clear();
    // The tabs in the order the book's rows were written.
    TIBSQL &q = *m_ibsqls;
    q.SetText(QStringLiteral("select *\r\nfrom DETDEP D\r\nwhere D.DETBOOK_ID = ") + QString::number(Id())
              + QStringLiteral("\r\norder by D.DETDEP_ID"));
    TCursorGuard open(q);
    q.ExecQuery();
    while (!q.Eof()) {
        // The link is looked up among the object's own child links by DEP_ID.
        const int depId = q.FieldByName(QStringLiteral("DEP_ID")).AsInteger();
        TObjLink *l = Obj->ChildList.GetById(depId);
        if (!l) {
            // A detail whose link the catalogue does not hold is left out
            // of the book, the other tabs stay.
            TLoadProblem p;
            p.Kind = QStringLiteral("Набор деталей");
            p.Table = QStringLiteral("DETDEP");
            p.RowId = q.FieldByName(QStringLiteral("DETDEP_ID")).AsInteger();
            p.ObjId = Obj->Id();
            p.Item = Capt();
            p.Text = FormatStr(QStringLiteral("Для объекта \"%s\" в наборе деталей (%d) не найдена деталь с кодом %d."),
                               {Obj->Capt(), Id(), depId});
            p.LeftOut << FormatStr(QStringLiteral("вкладка набора деталей \"%s\""), {Capt()});
            DB->ObjList->AddLoadProblem(std::move(p));
            // Next must run before continue, or the loop would read the same row forever.
            q.Next();
            continue;
        }
        ObjLinkList.Add(l);
        q.Next();
    }
}

bool TDetBook::LoadById(int AId)
{
    return LoadFirstRow(
        *m_ibsqls, {QStringLiteral("select D.*\r\nfrom DETBOOK D\r\nwhere D.DETBOOK_ID = ") + QString::number(AId)},
        [&] { return takeRow(nullptr); });
}

bool TDetBook::LoadBySId(TObj *AObj, const QString &ASId)
{
    return LoadFirstRow(
        *m_ibsqls,
        {QStringLiteral("select D.*\r\nfrom DETBOOK D\r\nwhere D.OBJ_ID = ") + QString::number(AObj->Id())
         + QStringLiteral("\r\nand D.DETBOOK_SID = :DETBOOK_SID\r\n") + devOrder()},
        [&] { return takeRow(AObj); }, QStringLiteral("DETBOOK_SID"), ASId);
}

// The user's book from USRDET is tried first, then the object's default book ordered by devOrder.
bool TDetBook::LoadByUser(TObj *AObj, int AUserId)
{
    const QString where = QStringLiteral("where D.OBJ_ID = ") + QString::number(AObj->Id());
    return LoadFirstRow(
        *m_ibsqls,
        {QStringLiteral("select D.*\r\nfrom USRDET U\r\njoin DETBOOK D on D.DETBOOK_ID = U.DETBOOK_ID\r\n") + where
             + QStringLiteral("\r\nand U.USR_ID = ") + QString::number(AUserId),
         QStringLiteral("select D.*\r\nfrom DETBOOK D\r\n") + where
             + QStringLiteral("\r\nand D.DETBOOK_DEFAULT = 1\r\n") + devOrder()},
        [&] { return takeRow(AObj); });
}

#include "catusers.h"

#include "db/dbguard.h"
#include "db/tdb.h"

#include <memory>

namespace {

struct TUse {
    const char *SQL;      // the first user's names; :ID is the field
    const char *Message;  // %s takes the names in order
};

// In the order they are reported. The field's own formula (its FRMLTREE
// rows) and its own link (its DEP row) go with it and are no users.
const TUse kUses[] = {
    {"select first 1 F.FLD_CAPT, O.OBJ_CAPT from FRMLTREE T join FLD F on F.FLD_ID = T.FLD_ID "
     "join OBJ O on O.OBJ_ID = F.OBJ_ID where T.FLD_ID_VALUE = :ID and T.FLD_ID <> :ID",
     "Поле используется в формуле поля \"%s\" (объект \"%s\")."},
    {"select first 1 F.FLD_CAPT, O.OBJ_CAPT from FRMLTRPT P join FRMLTREE T on T.FRMLTREE_ID = P.FRMLTREE_ID "
     "join FLD F on F.FLD_ID = T.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID where P.FLD_ID = :ID and T.FLD_ID <> :ID",
     "Поле используется в формуле поля \"%s\" (объект \"%s\")."},
    {"select first 1 F.FLD_CAPT, O.OBJ_CAPT from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where F.FLD_ID_AGR = :ID",
     "Поле суммируется полем \"%s\" (объект \"%s\")."},
    {"select first 1 O.OBJ_CAPT from OBJVALUE V join OBJ O on O.OBJ_ID = V.OBJ_ID where V.FLD_ID = :ID",
     "Поле входит в шаблон значения объекта \"%s\"."},
    {"select first 1 O.OBJ_CAPT from OBJVALPT P join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID "
     "join OBJ O on O.OBJ_ID = V.OBJ_ID where P.FLD_ID = :ID",
     "Поле входит в шаблон значения объекта \"%s\"."},
    {"select first 1 B.TBL_CAPT from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID where C.FLD_ID = :ID",
     "Поле показано в таблице \"%s\"."},
    {"select first 1 C.CARD_CAPT from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID where T.FLD_ID = :ID",
     "Поле размещено на карточке \"%s\"."},
    {"select first 1 F.FLTR_CAPT from FLTRTREE T join FLTR F on F.FLTR_ID = T.FLTR_ID where T.FLD_ID = :ID",
     "Поле используется в условии фильтра \"%s\"."},
    {"select first 1 F.FLTR_CAPT from FLTRTRPT P join FLTRTREE T on T.FLTRTREE_ID = P.FLTRTREE_ID "
     "join FLTR F on F.FLTR_ID = T.FLTR_ID where P.FLD_ID = :ID",
     "Поле используется в условии фильтра \"%s\"."},
    {"select first 1 B.DETBOOK_CAPT from DETDEP D join DEP L on L.DEP_ID = D.DEP_ID "
     "join DETBOOK B on B.DETBOOK_ID = D.DETBOOK_ID where L.FLD_ID = :ID",
     "Связь поля входит в набор деталей \"%s\"."},
    {"select first 1 B.TBL_CAPT from TBL B join DEP L on L.DEP_ID = B.DEP_ID where L.FLD_ID = :ID",
     "По связи поля построена таблица \"%s\"."},
    {"select first 1 F.FLTR_CAPT from FLTR F join DEP L on L.DEP_ID = F.DEP_ID where L.FLD_ID = :ID",
     "Связь поля используется в фильтре \"%s\"."},
    {"select first 1 F.FLTR_CAPT from FLTRTREE T join FLTR F on F.FLTR_ID = T.FLTR_ID "
     "join DEP L on L.DEP_ID = T.DEP_ID where L.FLD_ID = :ID",
     "Связь поля используется в фильтре \"%s\"."},
    {"select first 1 F.FLD_CAPT, O.OBJ_CAPT from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
     "join DEP L on L.DEP_ID = F.DEP_ID_AGR where L.FLD_ID = :ID",
     "По связи поля суммирует поле \"%s\" (объект \"%s\")."},
};

}  // namespace

QString FieldUseText(TDB &ADB, int AFldId)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    for (const TUse &use : kUses) {
        q->SetText(QString::fromUtf8(use.SQL));
        q->SetParam(QStringLiteral("ID"), AFldId);
        TCursorGuard open(*q);
        q->ExecQuery();
        if (q->Eof())
            continue;
        VariantList names;
        for (int i = 0; i < q->FieldCount(); ++i)
            names << q->Fields(i).AsString();
        return FormatStr(QString::fromUtf8(use.Message), names);
    }
    return QString();
}

#include "catusers.h"

#include "db/dbguard.h"
#include "db/tdb.h"

#include <memory>
#include <vector>

namespace {

// The object whose rows layout ATbl shows: its own, else the child object of
// its link.
QString tblOwner(const QString &ATbl)
{
    return QStringLiteral("coalesce(%1.OBJ_ID, (select OK.OBJ_ID from DEP OL join FLD OK on OK.FLD_ID = OL.FLD_ID "
                          "where OL.DEP_ID = %1.DEP_ID))")
        .arg(ATbl);
}

// The object of filter AFltr: its own, else that of its layout, else the
// child object of its link.
QString fltrOwner(const QString &AFltr)
{
    return QStringLiteral("coalesce(%1.OBJ_ID, (select %2 from TBL FB where FB.TBL_ID = %1.TBL_ID), "
                          "(select FOF.OBJ_ID from DEP FOL join FLD FOF on FOF.FLD_ID = FOL.FLD_ID "
                          "where FOL.DEP_ID = %1.DEP_ID))")
        .arg(AFltr, tblOwner(QStringLiteral("FB")));
}

// One way a field is used. A user is a row of From whose column Field holds
// the field and that meets Cond; it belongs to the object Owner.
struct TUse {
    QString Names;      // the user's names, for the messages
    QString From;       // the rows that may use a field, with their joins
    QString Field;      // the column that holds the used field
    QString Owner;      // the object the user belongs to
    QString Cond;       // what else a user meets; may be empty
    QString FieldMsg;   // %s takes the names in order
    QString ObjectMsg;  // %s takes the used field's caption, then the names
};

// In the order they are reported. The field's own formula (its FRMLTREE
// rows) and its own link (its DEP row) go with it and are no users; neither
// are its column and control in its own object's default layout and card.
const std::vector<TUse> &uses()
{
    static const std::vector<TUse> list = [] {
        const QString frml = QStringLiteral("join FLD F on F.FLD_ID = T.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID");
        const QString fldObj = QStringLiteral("F.FLD_CAPT, O.OBJ_CAPT");
        const QString fltr = fltrOwner(QStringLiteral("F"));
        return std::vector<TUse>{
            {fldObj, QStringLiteral("FRMLTREE T ") + frml, QStringLiteral("T.FLD_ID_VALUE"), QStringLiteral("F.OBJ_ID"),
             QStringLiteral("T.FLD_ID <> T.FLD_ID_VALUE"),
             QStringLiteral("Поле используется в формуле поля \"%s\" (объект \"%s\")."),
             QStringLiteral("Поле \"%s\" используется в формуле поля \"%s\" (объект \"%s\").")},
            {fldObj, QStringLiteral("FRMLTRPT P join FRMLTREE T on T.FRMLTREE_ID = P.FRMLTREE_ID ") + frml,
             QStringLiteral("P.FLD_ID"), QStringLiteral("F.OBJ_ID"), QStringLiteral("T.FLD_ID <> P.FLD_ID"),
             QStringLiteral("Поле используется в формуле поля \"%s\" (объект \"%s\")."),
             QStringLiteral("Поле \"%s\" используется в формуле поля \"%s\" (объект \"%s\").")},
            {fldObj, QStringLiteral("FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"), QStringLiteral("F.FLD_ID_AGR"),
             QStringLiteral("F.OBJ_ID"), QString(), QStringLiteral("Поле суммируется полем \"%s\" (объект \"%s\")."),
             QStringLiteral("Поле \"%s\" суммируется полем \"%s\" (объект \"%s\").")},
            {QStringLiteral("O.OBJ_CAPT"), QStringLiteral("OBJVALUE V join OBJ O on O.OBJ_ID = V.OBJ_ID"),
             QStringLiteral("V.FLD_ID"), QStringLiteral("V.OBJ_ID"), QString(),
             QStringLiteral("Поле входит в шаблон значения объекта \"%s\"."),
             QStringLiteral("Поле \"%s\" входит в шаблон значения объекта \"%s\".")},
            {QStringLiteral("O.OBJ_CAPT"),
             QStringLiteral("OBJVALPT P join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID "
                            "join OBJ O on O.OBJ_ID = V.OBJ_ID"),
             QStringLiteral("P.FLD_ID"), QStringLiteral("V.OBJ_ID"), QString(),
             QStringLiteral("Поле входит в шаблон значения объекта \"%s\"."),
             QStringLiteral("Поле \"%s\" входит в шаблон значения объекта \"%s\".")},
            {QStringLiteral("B.TBL_CAPT"), QStringLiteral("TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID"),
             QStringLiteral("C.FLD_ID"), tblOwner(QStringLiteral("B")),
             QStringLiteral("not ") + OwnDefaultColumnCond(QStringLiteral("C"), QStringLiteral("B")),
             QStringLiteral("Поле показано в таблице \"%s\"."),
             QStringLiteral("Поле \"%s\" показано в таблице \"%s\".")},
            {QStringLiteral("C.CARD_CAPT"), QStringLiteral("CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID"),
             QStringLiteral("T.FLD_ID"), QStringLiteral("C.OBJ_ID"),
             QStringLiteral("not ") + OwnDefaultControlCond(QStringLiteral("T"), QStringLiteral("C")),
             QStringLiteral("Поле размещено на карточке \"%s\"."),
             QStringLiteral("Поле \"%s\" размещено на карточке \"%s\".")},
            {QStringLiteral("F.FLTR_CAPT"), QStringLiteral("FLTRTREE T join FLTR F on F.FLTR_ID = T.FLTR_ID"),
             QStringLiteral("T.FLD_ID"), fltr, QString(), QStringLiteral("Поле используется в условии фильтра \"%s\"."),
             QStringLiteral("Поле \"%s\" используется в условии фильтра \"%s\".")},
            {QStringLiteral("F.FLTR_CAPT"),
             QStringLiteral("FLTRTRPT P join FLTRTREE T on T.FLTRTREE_ID = P.FLTRTREE_ID "
                            "join FLTR F on F.FLTR_ID = T.FLTR_ID"),
             QStringLiteral("P.FLD_ID"), fltr, QString(), QStringLiteral("Поле используется в условии фильтра \"%s\"."),
             QStringLiteral("Поле \"%s\" используется в условии фильтра \"%s\".")},
            {QStringLiteral("B.DETBOOK_CAPT"),
             QStringLiteral("DETDEP D join DEP L on L.DEP_ID = D.DEP_ID join DETBOOK B on B.DETBOOK_ID = D.DETBOOK_ID"),
             QStringLiteral("L.FLD_ID"), QStringLiteral("B.OBJ_ID"), QString(),
             QStringLiteral("Связь поля входит в набор деталей \"%s\"."),
             QStringLiteral("Связь поля \"%s\" входит в набор деталей \"%s\".")},
            {QStringLiteral("B.TBL_CAPT"), QStringLiteral("TBL B join DEP L on L.DEP_ID = B.DEP_ID"),
             QStringLiteral("L.FLD_ID"), tblOwner(QStringLiteral("B")), QString(),
             QStringLiteral("По связи поля построена таблица \"%s\"."),
             QStringLiteral("По связи поля \"%s\" построена таблица \"%s\".")},
            {QStringLiteral("F.FLTR_CAPT"), QStringLiteral("FLTR F join DEP L on L.DEP_ID = F.DEP_ID"),
             QStringLiteral("L.FLD_ID"), fltr, QString(), QStringLiteral("Связь поля используется в фильтре \"%s\"."),
             QStringLiteral("Связь поля \"%s\" используется в фильтре \"%s\".")},
            {QStringLiteral("F.FLTR_CAPT"),
             QStringLiteral("FLTRTREE T join FLTR F on F.FLTR_ID = T.FLTR_ID join DEP L on L.DEP_ID = T.DEP_ID"),
             QStringLiteral("L.FLD_ID"), fltr, QString(), QStringLiteral("Связь поля используется в фильтре \"%s\"."),
             QStringLiteral("Связь поля \"%s\" используется в фильтре \"%s\".")},
            {fldObj, QStringLiteral("FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID join DEP L on L.DEP_ID = F.DEP_ID_AGR"),
             QStringLiteral("L.FLD_ID"), QStringLiteral("F.OBJ_ID"), QString(),
             QStringLiteral("По связи поля суммирует поле \"%s\" (объект \"%s\")."),
             QStringLiteral("По связи поля \"%s\" суммирует поле \"%s\" (объект \"%s\").")},
        };
    }();
    return list;
}

// Runs the select with :ID set to AId; the sentence AMsg filled with the
// first row's columns, or empty when there is no row.
QString firstUse(TIBSQL &AQuery, const QString &ASQL, int AId, const QString &AMsg)
{
    AQuery.SetText(ASQL);
    AQuery.SetParam(QStringLiteral("ID"), AId);
    TCursorGuard open(AQuery);
    AQuery.ExecQuery();
    if (AQuery.Eof())
        return QString();
    VariantList names;
    for (int i = 0; i < AQuery.FieldCount(); ++i)
        names << AQuery.Fields(i).AsString();
    return FormatStr(AMsg, names);
}

QString andCond(const QString &ACond) { return ACond.isEmpty() ? QString() : QStringLiteral(" and ") + ACond; }

}  // namespace

QString OwnDefaultColumnCond(const QString &ATree, const QString &ATbl)
{
    return QStringLiteral("(coalesce(%2.TBL_DEFAULT, 0) = 1 "
                          "and coalesce(%3, 0) = coalesce((select DF.OBJ_ID from FLD DF where DF.FLD_ID = %1.FLD_ID), "
                          "-1) "
                          "and (select count(*) from TBLTREE DP where DP.TBL_ID = %1.TBL_ID "
                          "and DP.TBLTREE_LFT < %1.TBLTREE_LFT and DP.TBLTREE_RGT > %1.TBLTREE_RGT) = 1)")
        .arg(ATree, ATbl, tblOwner(ATbl));
}

QString OwnDefaultControlCond(const QString &ACtrl, const QString &ACard)
{
    return QStringLiteral("(coalesce(%2.CARD_DEFAULT, 0) = 1 "
                          "and coalesce(%2.OBJ_ID, 0) = coalesce((select DF.OBJ_ID from FLD DF "
                          "where DF.FLD_ID = %1.FLD_ID), -1) "
                          "and %1.CTRLTREE_RGT = %1.CTRLTREE_LFT + 1)")
        .arg(ACtrl, ACard);
}

QString FieldUseText(TDB &ADB, int AFldId)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    for (const TUse &use : uses()) {
        const QString text =
            firstUse(*q,
                     QStringLiteral("select first 1 ") + use.Names + QStringLiteral(" from ") + use.From
                         + QStringLiteral(" where ") + use.Field + QStringLiteral(" = :ID") + andCond(use.Cond),
                     AFldId, use.FieldMsg);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString ObjectUseText(TDB &ADB, int AObjId)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    // A link of another object to this one: its column keeps the table, and
    // the link's row goes with the object.
    QString text = firstUse(*q,
                            QStringLiteral("select first 1 F.FLD_CAPT, O.OBJ_CAPT from DEP L "
                                           "join FLD F on F.FLD_ID = L.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                           "where L.OBJ_ID = :ID and F.OBJ_ID <> :ID"),
                            AObjId, QStringLiteral("На объект ссылается поле \"%s\" объекта \"%s\"."));
    if (!text.isEmpty())
        return text;
    // A field of the object used by something of another object.
    for (const TUse &use : uses()) {
        text = firstUse(*q,
                        QStringLiteral("select first 1 UF.FLD_CAPT, ") + use.Names + QStringLiteral(" from ") + use.From
                            + QStringLiteral(" join FLD UF on UF.FLD_ID = ") + use.Field
                            + QStringLiteral(" where UF.OBJ_ID = :ID and ") + use.Owner
                            + QStringLiteral(" is distinct from :ID") + andCond(use.Cond),
                        AObjId, use.ObjectMsg);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

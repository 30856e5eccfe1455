/*
 * Builds the display text of one record of an object from the object's value template. Each %s in
 * the template is replaced, left to right, by one template field's value. The values come from a
 * select built with NoAcc set and filtered on the object's key. The template and its field list
 * are checked first, and the prepared statement in m_valueSql is kept for as long as the generated
 * text stays the same.
 */
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "filter.h"
#include "tsql.h"

QString TObj::GetValueById(int AId)
{
    if (TemplFldList.Count() == 0)
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" не указаны поля для шаблона значения."), {Capt()});
    const QString templ = Templ();
    if (templ.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" не указан шаблон значения."), {Capt()});
    // The template must have exactly one %s per template field: for example, "%s (%s)" needs two
    // fields. Otherwise the result would be built from mismatched values.
    if (SubStrCount(QStringLiteral("%s"), templ) != TemplFldList.Count())
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" количество значений \"%%s\" в шаблоне не соответствует "
                                            "количеству полей шаблона."),
                             {Capt()});
    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(this);
    for (int i = 0; i < TemplFldList.Count(); ++i)
        sql.AddFldPath(TemplFldList[i]->Fld(), TemplFldList[i]->Path, true, false);
    TFilter filter;
    filter.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    filter.RootFilterTree->SetFld(PKFld);
    filter.RootFilterTree->SetValue(AId);
    // The only filter is key equals AId, so the select returns at most one row.
    sql.AddFilter(&filter);

    // The text changes with the template's fields and their paths only: the
    // record is a parameter. While it stays, the statement stays prepared.
    const QString text = sql.GetSelectSQL();
    TIBSQL &q = *m_valueSql;
    QString result;
    {
        TCursorGuard open(q);
        if (text != m_valueSqlText) {
            q.SetText(text);
            m_valueSqlText = text;
        }
        DebugMsgFmt(QStringLiteral("Запрос получения значений шаблона для объекта \"%s\"\r\r%s"), {Capt(), q.Text()});
        sql.SetParams(q);
        q.ExecQuery();
        // An unknown id yields no row, and the result stays an empty string.
        if (!q.Eof()) {
            result = templ;
            // Columns are taken in select order, and each one replaces the first %s still left.
            // With template "%s, %s" and values A and B, this gives "A, B". The loop stops early
            // if no %s remains.
            for (int i = 0; i < q.FieldCount(); ++i) {
                const qsizetype pos = result.indexOf(QLatin1String("%s"));
                if (pos < 0)
                    break;
                result.replace(pos, 2, q.Fields(i).Value().toString());
            }
        }
    }
    return result;
}

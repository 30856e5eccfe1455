/*
 * Repairs a catalogue load problem by deleting the rows it names, in one write transaction on ADB.
 * CanDeleteBrokenRows decides which problems qualify, BrokenRowsText words the confirmation, and
 * DeleteBrokenRows checks the same condition again before it touches the database. TBLTREE and
 * CTRLTREE rows are nested-set nodes kept per table or per card, so deleting one also deletes its
 * subtree and shifts the later bounds of that group left.
 */
#include "catrepair.h"

#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/tdb.h"

#include <memory>

namespace {

// The two stored trees whose rows are nested-set nodes.
bool isTreeRow(const TLoadProblem &AProblem)
{
    return AProblem.Table == QLatin1String("TBLTREE") || AProblem.Table == QLatin1String("CTRLTREE");
}

// The group column of a stored tree's table.
QString treeGroup(const QString &ATable)
{
    // Any table other than TBLTREE gets CARD_ID; only the two tree tables reach this.
    return ATable == QLatin1String("TBLTREE") ? QStringLiteral("TBL_ID") : QStringLiteral("CARD_ID");
}

}  // namespace

bool CanDeleteBrokenRows(const TLoadProblem &AProblem)
{
    // A row id of zero or less names no row, so no table qualifies, FRMLTREE included.
    if (AProblem.RowId <= 0)
        return false;
    // A formula is deleted by its field rather than by its row, so FRMLTREE also needs a field id.
    return (AProblem.Table == QLatin1String("FRMLTREE") && AProblem.FldId > 0)
           || AProblem.Table == QLatin1String("OBJVALUE") || AProblem.Table == QLatin1String("DETDEP")
           || isTreeRow(AProblem);
}

QString BrokenRowsText(const TLoadProblem &AProblem)
{
    if (AProblem.Table == QLatin1String("FRMLTREE"))
        return FormatStr(QStringLiteral("Формула поля \"%s\" будет удалена, поле станет обычным (формулу можно будет "
                                        "ввести заново)."),
                         {AProblem.Item});
    if (AProblem.Table == QLatin1String("OBJVALUE"))
        return FormatStr(QStringLiteral("Элемент шаблона (OBJVALUE, код %d) будет удалён из шаблона."),
                         {AProblem.RowId});
    if (AProblem.Table == QLatin1String("DETDEP"))
        return FormatStr(QStringLiteral("Вкладка (DETDEP, код %d) будет удалена из набора деталей \"%s\"."),
                         {AProblem.RowId, AProblem.Item});
    if (AProblem.Table == QLatin1String("TBLTREE"))
        return FormatStr(QStringLiteral("Столбец (TBLTREE, код %d) будет удалён из таблицы \"%s\"."),
                         {AProblem.RowId, AProblem.Item});
    if (AProblem.Table == QLatin1String("CTRLTREE"))
        return FormatStr(QStringLiteral("Контрол (CTRLTREE, код %d) будет удалён с карточки \"%s\"."),
                         {AProblem.RowId, AProblem.Item});
    // Tables outside these five get no text.
    return {};
}

void DeleteBrokenRows(TDB &ADB, const TLoadProblem &AProblem)
{
    // Checked again so that a direct call cannot delete rows of any other table.
    if (!CanDeleteBrokenRows(AProblem))
        RaiseExceptionPosFmt(QStringLiteral("Строки \"%s\" удалить нельзя: исправьте их в редакторе."),
                             {AProblem.Item});
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    // Binds by position: the i-th parameter name the statement reports gets AParams[i], and names
    // or values left over are ignored. The query is closed after each run so q can be reused.
    auto exec = [&](const QString &ASql, const VariantList &AParams) {
        q->SetText(ASql);
        const QStringList names = q->ParamNames();
        for (int i = 0; i < names.size() && i < AParams.size(); ++i)
            q->SetParam(names[i], AParams[i]);
        q->ExecQuery();
        q->Close();
    };
    try {
        // Every statement below runs in this transaction, and an exception skips Commit.
        TWriteTransaction tr(ADB);
        if (AProblem.Table == QLatin1String("FRMLTREE")) {
            exec(QStringLiteral("delete from FRMLTREE where FLD_ID = :FLD_ID"), {AProblem.FldId});
            // The flag is cleared in the same transaction, so the field is not left marked as
            // having a formula with no rows.
            exec(QStringLiteral("update FLD set FLD_HASFRML = 0 where FLD_ID = :FLD_ID"), {AProblem.FldId});
        } else if (AProblem.Table == QLatin1String("OBJVALUE")) {
            exec(QStringLiteral("delete from OBJVALUE where OBJVALUE_ID = :ID"), {AProblem.RowId});
        } else if (AProblem.Table == QLatin1String("DETDEP")) {
            exec(QStringLiteral("delete from DETDEP where DETDEP_ID = :ID"), {AProblem.RowId});
        } else {
            // The row with what lies inside it, then the bounds after it
            // closed up, so that the tree reads as before without it.
            const QString t = AProblem.Table;
            const QString g = treeGroup(t);
            // The table and group column come from the two fixed tree names, so they are put into
            // the text; the row id is a parameter.
            q->SetText(QStringLiteral("select %2, %1_LFT, %1_RGT from %1 where %1_ID = :ID").arg(t, g));
            q->SetParam(QStringLiteral("ID"), AProblem.RowId);
            q->ExecQuery();
            if (q->Eof()) {
                q->Close();
                // Caught below and raised again with the item's name.
                RaiseExceptionPos(QStringLiteral("Строка уже удалена."));
            }
            const int group = q->Fields(0).AsInteger();
            const int lft = q->Fields(1).AsInteger();
            const int rgt = q->Fields(2).AsInteger();
            q->Close();
            // The number of bounds the subtree occupies: lft 4 and rgt 9 give 6, which is three
            // nodes.
            const int width = rgt - lft + 1;
            // The node and every descendant: the rows of the same group whose bounds lie within
            // lft..rgt.
            exec(QStringLiteral("delete from %1 where %2 = :G and %1_LFT >= :L and %1_RGT <= :R").arg(t, g),
                 {group, lft, rgt});
            // Left and right bounds past rgt shift separately, so ancestors, whose left bound lies
            // before lft, shrink only at the right. With lft 4, rgt 9 and width 6, a sibling at
            // 10..11 becomes 4..5 and a root right bound of 14 becomes 8.
            exec(QStringLiteral("update %1 set %1_LFT = %1_LFT - :W where %2 = :G and %1_LFT > :R").arg(t, g),
                 {width, group, rgt});
            exec(QStringLiteral("update %1 set %1_RGT = %1_RGT - :W where %2 = :G and %1_RGT > :R").arg(t, g),
                 {width, group, rgt});
        }
        tr.Commit();
    } catch (const std::exception &e) {
        QString text, details;
        // Any engine error becomes one message naming the item, with the engine's text and details
        // on the following lines.
        ExceptionBoxTexts(e, text, details);
        RaiseExceptionPosFmt(QStringLiteral("Не удалось удалить неисправные строки \"%s\".\r\n%s"),
                             {AProblem.Item, details.isEmpty() ? text : text + QStringLiteral("\r\n") + details});
    }
}

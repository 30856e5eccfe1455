/*
 * Saves and deletes catalogue fields together with the schema they need. PostFld runs checkNewFld
 * or checkSavedFld and the formula checks before any write. Then one write transaction posts the
 * FLD row. For a new field it creates the column, plus the DEP row and foreign key of a link field
 * through createLink; for a saved field alterSavedFld changes the column. The same transaction
 * rewrites the formula rows and refreshes the guards. Only after the commit does addNewFld or
 * CopyDataTo update the catalogue in memory. Deleting runs CheckDeleteFld, then
 * DeleteFldStatements and the FLD row delete in one transaction, then ForgetFld.
 */
#include "fldedit.h"

#include "atrfld.h"
#include "catalogue/catusers.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "db/schemanames.h"
#include "db/tableguard.h"
#include "db/tdb.h"
#include "deflayout.h"
#include "fldtypes.h"
#include "formulacheck.h"

#include <optional>

namespace {

// The longest text column, in characters: the engine's row limit for one
// column is 32765 bytes, and a UTF8 character takes up to four.
constexpr int MaxTextSize = 8191;

// An empty or null id gives nullptr rather than an error, so callers test the result.
TObj *objById(const Variant &AId)
{
    return AId.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(AId));
}

// A size left empty reads as 0, which the checks then refuse for sized types.
int sizeOf(const TAtrItem *AItem) { return AItem->Value().isEmptyOrNull() ? 0 : AItem->AsInteger(); }

// Every check failure throws this exception, which carries the item it concerns.
[[noreturn]] void refuse(const QString &AMsg, TAtrItem *AItem) { throw ECheckFldException(AMsg, AItem); }

bool tableHasRows(const QString &ATable)
{
    // A name that is not a plain identifier is not queried and counts as an empty table, because
    // the name is pasted into the SQL text.
    if (!IsValidIdentifier(ATable))
        return false;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select first 1 1 from ") + ATable);
    TCursorGuard open(*q);
    q->ExecQuery();
    return !q->Eof();
}

bool columnHasNulls(const QString &ATable, const QString &AField)
{
    if (!IsValidIdentifier(ATable) || !IsValidIdentifier(AField))
        return false;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    // One row with a null is enough. An invalid name counts as having no nulls.
    q->SetText(FormatStr(QStringLiteral("select first 1 1 from %s where %s is null"), {ATable, AField}));
    TCursorGuard open(*q);
    q->ExecQuery();
    return !q->Eof();
}

// The checks of a new field, before any statement runs.
void checkNewFld(TAtrFld &A, const TObj &AOwner)
{
    // The checks run in this order and the first failure throws, so each later check may assume
    // that a type is set.
    TAtrItem *type = A.Item("FLDTYPE_ID");
    if (type->Value().isEmptyOrNull())
        refuse(QStringLiteral("Не указан тип поля."), type);
    const TFldType t = A.FldType();
    if (t == ftFK && A.Item("OBJ_ID_V")->Value().isEmptyOrNull())
        refuse(QStringLiteral("Внешний объект не указан."), A.Item("OBJ_ID_V"));
    TAtrItem *size = A.Item("FLD_SIZE");
    if (IsSizedType(t) && sizeOf(size) == 0)
        refuse(QStringLiteral("Размер поля не может быть 0."), size);
    // 8191 characters at up to four bytes each make 32764 bytes, which fits the 32765-byte limit.
    // Negative sizes are refused here too.
    if (IsSizedType(t) && (sizeOf(size) < 0 || sizeOf(size) > MaxTextSize))
        refuse(FormatStr(QStringLiteral("Размер поля должен быть от 1 до %d."), {MaxTextSize}), size);
    // A new ftPK field is always refused, whatever the owner holds.
    if (t == ftPK)
        refuse(FormatStr(QStringLiteral("Ключевое поле у объекта \"%s\" уже есть."), {AOwner.Capt()}), type);
    const bool virt = IsOn(A.Item("FLD_VIRT")->Value());
    TAtrItem *def0 = A.Item("FLD_DEF0");
    // DEFAULT 0 is allowed only for booleans and the sum types.
    if (IsOn(def0->Value()) && !IsZeroDefaultType(t))
        refuse(QStringLiteral("Значение по умолчанию 0 бывает только у чисел и флажков."), def0);

    TAtrItem *field = A.Item("FLD_FIELD");
    // The name is trimmed and upper-cased. An empty name is not checked against the table here.
    const QString typed = field->Value().isEmptyOrNull() ? QString() : field->AsString().trimmed().toUpper();
    if (!typed.isEmpty() && !virt) {
        const QString error = NewColumnNameError(*DB, AOwner.Table(), typed);
        if (!error.isEmpty())
            refuse(error, field);
    }
    // The names the schema derives from the column must fit as well.
    const QString column = typed.isEmpty() ? QStringLiteral("FLD0000000000") : typed;
    // For example, table ORDERS (6 characters) and column CUSTOMER_ID (11) give 4 + 6 + 11 = 21
    // characters for FK_ORDERS_CUSTOMER_ID, which must not exceed MaxNameLength.
    if (!virt && t == ftFK && 4 + AOwner.Table().size() + column.size() > MaxNameLength)
        refuse(FormatStr(QStringLiteral("Имя столбца \"%s\" слишком длинное для ссылки: имя её ограничения "
                                        "\"FK_%s_%s\" длиннее %d символов."),
                         {column, AOwner.Table(), column, MaxNameLength}),
               field);
    // The names of a sum column's triggers are the column name plus three characters, so the
    // column name must leave that room.
    if (!A.Item("DEP_ID_AGR")->Value().isEmptyOrNull() && column.size() + 3 > MaxNameLength)
        refuse(FormatStr(QStringLiteral("Имя столбца суммы \"%s\" слишком длинное: имена её триггеров длиннее %d "
                                        "символов."),
                         {column, MaxNameLength}),
               field);
    // A NOT NULL column without DEFAULT 0 would leave existing rows without a value, so it is
    // refused when the table has rows. Virtual fields have no column and skip this check.
    if (!virt && IsOn(A.Item("FLD_NOTNULL")->Value()) && !IsOn(def0->Value()) && tableHasRows(AOwner.Table()))
        refuse(FormatStr(QStringLiteral("В таблице объекта \"%s\" уже есть записи, а у обязательного поля нет "
                                        "значения по умолчанию. Добавьте поле необязательным, заполните его и "
                                        "затем сделайте обязательным."),
                         {AOwner.Capt()}),
               A.Item("FLD_NOTNULL"));
}

// The parts of a saved field that its column, link and sum stand on.
void checkSavedFld(TAtrFld &A, const TFld &AFld)
{
    struct TFixed {
        const char *Field;
        const char *Msg;
    };
    static const TFixed fixed[] = {
        {"FLDTYPE_ID", "Тип сохранённого поля изменить нельзя: его столбец уже создан. Удалите поле и добавьте "
                       "новое."},
        {"FLD_FIELD", "Столбец сохранённого поля переименовать нельзя."},
        {"FLD_VIRT", "Сохранённое поле нельзя сделать виртуальным или обычным."},
        {"OBJ_ID_V", "Объект, на который ссылается сохранённое поле, изменить нельзя."},
        {"FKRULE_ID_V", "Правило связи сохранённого поля здесь изменить нельзя."},
        {"DEP_ID_AGR", "Связь суммы сохранённого поля изменить нельзя."},
        {"FLD_ID_AGR", "Суммируемое поле сохранённого поля изменить нельзя."},
    };
    for (const TFixed &f : fixed) {
        TAtrItem *i = A.Item(f.Field);
        // Touching an item is allowed: only a value that differs from OldValue is refused.
        if (i->Modified && !(i->Value() == i->OldValue()))
            refuse(QString::fromUtf8(f.Msg), i);
    }
    // A virtual field has no column, so the size, NOT NULL and default checks do not apply to it.
    if (AFld.Virt())
        return;
    const TFldType t = AFld.FldType();
    TAtrItem *size = A.Item("FLD_SIZE");
    if (size->Modified && IsSizedType(t)) {
        const int n = sizeOf(size);
        if (n == 0)
            refuse(QStringLiteral("Размер поля не может быть 0."), size);
        if (n < 0 || n > MaxTextSize)
            refuse(FormatStr(QStringLiteral("Размер поля должен быть от 1 до %d."), {MaxTextSize}), size);
        // Only widening passes. For example, 50 to 100 is allowed and 100 to 50 is refused; an
        // equal size passes and alterSavedFld then runs nothing.
        if (n < AFld.Size())
            refuse(FormatStr(QStringLiteral("Размер поля нельзя уменьшить с %d до %d: в столбце могут быть более "
                                            "длинные значения."),
                             {AFld.Size(), n}),
                   size);
    }
    TAtrItem *notNull = A.Item("FLD_NOTNULL");
    // Only a switch from off to on is checked against the data. Switching the flag off needs no
    // check.
    if (notNull->Modified && IsOn(notNull->Value()) && !AFld.NotNull()
        && columnHasNulls(AFld.Obj()->Table(), AFld.Field()))
        refuse(FormatStr(QStringLiteral("В таблице объекта \"%s\" есть записи без значения поля \"%s\": сделать "
                                        "поле обязательным нельзя. Сначала заполните его."),
                         {AFld.Obj()->Capt(), AFld.Capt()}),
               notNull);
    TAtrItem *def0 = A.Item("FLD_DEF0");
    if (def0->Modified && IsOn(def0->Value()) && !IsZeroDefaultType(t))
        refuse(QStringLiteral("Значение по умолчанию 0 бывает только у чисел и флажков."), def0);
}

// The schema statements that follow a change of a saved field.
void alterSavedFld(TAtrFld &A, const TFld &AFld)
{
    if (AFld.Virt())
        return;
    const QString table = AFld.Obj()->Table();
    TAtrItem *size = A.Item("FLD_SIZE");
    // Only a larger size reaches AlterFieldSize, matching the checks in checkSavedFld.
    if (size->Modified && IsSizedType(AFld.FldType()) && sizeOf(size) > AFld.Size())
        AlterFieldSize(*DB, table, AFld.Field(), sizeOf(size));
    TAtrItem *notNull = A.Item("FLD_NOTNULL");
    // The flag is compared with the catalogue field rather than OldValue, so a flag set back to
    // its stored state runs no statement.
    if (notNull->Modified && IsOn(notNull->Value()) != AFld.NotNull())
        SetFieldNotNull(*DB, table, AFld.Field(), IsOn(notNull->Value()));
    TAtrItem *def0 = A.Item("FLD_DEF0");
    if (def0->Modified && IsOn(def0->Value()) != AFld.Def0())
        SetFieldDefault0(*DB, table, AFld.Field(), IsOn(def0->Value()));
}

// Writes a formula tree under the field AFldId: parent before children,
// bounds numbered afresh so that the set is contiguous.
void writeFormula(const TFormula &AFormula, int AFldId)
{
    TObj *treeObj = DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE"));
    TObj *pathObj = DB->ObjList->GetObjByTable(QStringLiteral("FRMLTRPT"));
    TAtr node, step;
    node.SetObj(treeObj);
    step.SetObj(pathObj);
    // Counts the nodes of a subtree, the node itself included.
    std::function<int(const TFormulaTree &, int)> count = [&](const TFormulaTree &n, int) {
        int c = 1;
        for (const auto &ch : n.FormulaTreeList)
            c += count(*ch, 0);
        return c;
    };
    std::function<void(const TFormulaTree &, int)> write = [&](const TFormulaTree &n, int lft) {
        node.SetDefaultValues();
        SetFlagsFalse(node);
        node.CopyDataFrom(n);
        // The key is cleared so that Post assigns a new one. The new key is read back after Post
        // for the path rows.
        node.GetByField(QStringLiteral("FRMLTREE_ID"))->SetValue(Variant::null());
        node.GetByField(QStringLiteral("FLD_ID"))->SetValue(AFldId);
        node.GetByField(QStringLiteral("FRMLTREE_LFT"))->SetValue(lft);
        // Nested-set bounds: a subtree of c nodes spans 2c numbers. For example, a root with two
        // leaf children gets 1..6 and its children get 2..3 and 4..5.
        node.GetByField(QStringLiteral("FRMLTREE_RGT"))->SetValue(lft + 2 * count(n, 0) - 1);
        node.Post();
        const Variant nodeId = node.GetByField(QStringLiteral("FRMLTREE_ID"))->Value();
        for (TFld *p : n.Path) {
            step.SetDefaultValues();
            step.GetByField(QStringLiteral("FRMLTREE_ID"))->SetValue(nodeId);
            step.GetByField(QStringLiteral("FLD_ID"))->SetValue(p->Id());
            step.Post();
        }
        // Each child starts right after the right bound of its left sibling.
        int childLft = lft + 1;
        for (const auto &ch : n.FormulaTreeList) {
            write(*ch, childLft);
            childLft += 2 * count(*ch, 0);
        }
    };
    // An empty formula writes nothing. Because PostFld deletes the old rows first, the field is
    // then left with no formula rows.
    if (AFormula.FormulaTreeRoot)
        write(*AFormula.FormulaTreeRoot, 1);
}

// The DEP row and the foreign key of a new link field. ALink, when given,
// is the link record of the links tab, with its rule, flags and delete
// trigger; otherwise the row gets the field's rule and default flags.
void createLink(TAtrFld &A, const TObj &AOwner, const QString &AColumn, TAtrDep *ALink)
{
    // The parent must also have a key field, since the foreign key points at that key field.
    TObj *parent = objById(A.Item("OBJ_ID_V")->Value());
    if (!parent || !parent->PKFld)
        refuse(QStringLiteral("Внешний объект не указан."), A.Item("OBJ_ID_V"));
    TAtrDep own;
    TAtrDep *dep = ALink;
    // Without a links-tab record, a fresh DEP record takes its rule and its system flag from the
    // field record.
    if (!dep) {
        own.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("DEP")));
        own.SetDefaultValues();
        own.Item("FKRULE_ID")->InitValue(A.Item("FKRULE_ID_V")->Value(), true);
        own.Item("DEP_SYS")->InitValue(IsOn(A.Item("FLD_SYS")->Value()), true);
        dep = &own;
    }
    // The field id exists only after A.Post, so createLink runs after it inside the same
    // transaction.
    dep->Item("FLD_ID")->InitValue(A.Item("FLD_ID")->Value(), true);
    dep->Item("OBJ_ID")->InitValue(parent->Id(), true);
    dep->Item("OBJ_ID_V")->InitValue(AOwner.Id(), false);
    dep->Item("FLD_FIELD_V")->InitValue(AColumn, false);
    if (dep->Item("FKRULE_ID")->Value().isEmptyOrNull())
        refuse(QStringLiteral("Не указано правило связи."), ALink ? ALink->Item("FKRULE_ID") : A.Item("FKRULE_ID_V"));
    dep->Post();
    CreateFK(*DB, AOwner.Table(), parent->Table(), AColumn, parent->PKFld->Field(),
             DB->CodeToFKRule(dep->Item("FKRULE_ID")->Value()));
    // Only a links-tab record with DEP_DELTR on gets the delete trigger. A link field saved on its
    // own never gets one.
    if (ALink && IsOn(dep->Item("DEP_DELTR")->Value()))
        CreateFKTrigger(*DB, parent->Table(), AOwner.Table(), parent->PKFld->Field(), AColumn);
}

// The catalogue in memory after a new field's commit.
TFld *addNewFld(TAtrFld &A, TObj &AOwner)
{
    auto f = std::make_unique<TFld>();
    // This runs after the commit, so the DEP row it reads back below is already written.
    A.CopyDataTo(*f, true);
    f->SetObj(&AOwner);
    // The sum's link is looked up among the owner's child links. When that link is missing, the
    // summed field is set to null as well.
    if (!f->DepIdAgr().isEmptyOrNull()) {
        TObjLink *l = AOwner.ChildList.GetById(VarToIntNotNull(f->DepIdAgr()));
        f->SetAgrObjLink(l);
        f->SetAgrFld(l ? l->ChildFld()->Obj()->GetFldById(VarToIntNotNull(f->FldIdAgr())) : nullptr);
    }
    if (!f->FKObjId().isEmptyOrNull()) {
        f->SetFKObj(objById(f->FKObjId()));
        f->SetFKRule(DB->CodeToFKRule(f->FKRuleId()));
    }
    f->Formula.Assign(A.Item("FLD_FRML_V")->Formula);
    TFld *fld = f.get();
    AOwner.FldList.Add(f.release());
    // Only a stored link field with a parent object gets a catalogue link. The same object is
    // added to the parent's ChildList and the owner's ParentList.
    if (fld->FldType() == ftFK && !fld->Virt() && fld->FKObj()) {
        // The link row as it was written; its key is read back from the table.
        std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
        q->SetText(QStringLiteral("select * from DEP where FLD_ID = :FLD_ID"));
        TCursorGuard open(*q);
        q->SetParam(QStringLiteral("FLD_ID"), fld->Id());
        q->ExecQuery();
        // When no DEP row is found, the field stays without a link in memory.
        if (!q->Eof()) {
            auto l = std::make_unique<TObjLink>(*q);
            l->CopyDataFrom(*q);
            l->SetParentObj(fld->FKObj());
            l->SetChildFld(fld);
            TObjLink *link = l.release();
            fld->FKObj()->ChildList.Add(link);
            AOwner.ParentList.Add(link);
        }
    }
    return fld;
}

}  // namespace

TFld *PostFld(TAtrFld &AAtr, TAtrDep *ALink)
{
    TAtrFld &A = AAtr;
    TObj *owner = objById(A.Item("OBJ_ID")->Value());
    if (!owner)
        RaiseExceptionPos(QStringLiteral("Объект поля не найден в каталоге."));
    // This value is captured before Post, and the rest of the save is steered by it.
    const bool isNew = A.New;
    TFld *saved = isNew ? nullptr : owner->GetFldById(A.RecId());
    if (!isNew && !saved)
        RaiseExceptionPosFmt(QStringLiteral("Поле с кодом %d не найдено в каталоге."), {A.RecId()});
    if (isNew)
        checkNewFld(A, *owner);
    else
        checkSavedFld(A, *saved);
    TAtrItem *frml = A.Item("FLD_FRML_V");
    // The formula rows are rewritten only when this item was touched.
    const bool formulaChanged = frml->Modified;
    // A formula of the wrong shape, or one through which the field would
    // be computed from itself, would stop every card at run time.
    if (formulaChanged) {
        try {
            CheckFormulaTree(frml->Formula);
            // The cycle check needs the saved field, so a new field gets only the shape check.
            if (saved)
                CheckFormulaCycle(*saved, frml->Formula);
        } catch (const EFormulaCheck &e) {
            refuse(e.Message(), frml);
        }
    }

    // This is decided from the edited record before the transaction. A change of FLD_ACC, or a new
    // link or sum field, means the guards must be rebuilt.
    const bool refreshGuards =
        FlagChanges(A, "FLD_ACC") || (isNew && (A.FldType() == ftFK || !A.Item("DEP_ID_AGR")->Value().isEmptyOrNull()));
    // These snapshots of AAtr and ALink are taken before any write. The catch block restores them,
    // so a failed save leaves both records as they were.
    TAtrUndo undo(A);
    std::optional<TAtrUndo> linkUndo;
    if (ALink)
        linkUndo.emplace(*ALink);
    TLockWait wait(*DB->ibtrc);
    TWriteTransaction tr(*DB);
    try {
        A.Post();
        const int fldId = VarToIntNotNull(A.Item("FLD_ID")->Value());
        if (isNew) {
            const QString column = A.Item("FLD_FIELD")->AsString();
            const bool virt = IsOn(A.Item("FLD_VIRT")->Value());
            const TFldType t = A.FldType();
            if (!virt) {
                // The column name is checked once more, inside the write transaction after A.Post.
                const QString error = NewColumnNameError(*DB, owner->Table(), column);
                if (!error.isEmpty())
                    refuse(error, A.Item("FLD_FIELD"));
            }
            QString agrTable, agrField, agrChildField;
            const Variant depId = A.Item("DEP_ID_AGR")->Value();
            // For a sum field, CreateField gets the summed column, its table and the link's child
            // column. For other fields these stay empty.
            if (!depId.isEmptyOrNull()) {
                TObjLink *l = owner->ChildList.GetById(VarToIntNotNull(depId));
                TFld *summed =
                    l ? l->ChildFld()->Obj()->GetFldById(VarToIntNotNull(A.Item("FLD_ID_AGR")->Value())) : nullptr;
                if (!summed)
                    refuse(QStringLiteral("Суммирующее поле не указано."), A.Item("FLD_ID_AGR"));
                agrTable = summed->Obj()->Table();
                agrField = summed->Field();
                agrChildField = l->ChildFld()->Field();
            }
            CreateField(*DB, owner->Table(), column, IsOn(A.Item("FLD_NOTNULL")->Value()),
                        IsOn(A.Item("FLD_DEF0")->Value()), t, sizeOf(A.Item("FLD_SIZE")), agrTable, agrField,
                        owner->PKFld ? owner->PKFld->Field() : QString(), agrChildField);
            if (t == ftFK && !virt)
                createLink(A, *owner, column, ALink);
            AddFieldToDefaultLayouts(*DB, owner->Id(), fldId);
        } else {
            alterSavedFld(A, *saved);
        }
        if (formulaChanged) {
            std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
            // The old formula rows go before the new tree is written.
            q->SetText(QStringLiteral("delete from FRMLTREE where FLD_ID = :FLD_ID"));
            q->SetParam(QStringLiteral("FLD_ID"), fldId);
            q->ExecQuery();
            writeFormula(frml->Formula, fldId);
        }
        // The guards follow the owner field and a new main link.
        if (refreshGuards)
            RefreshGuards(*DB);
        tr.Commit();
    } catch (...) {
        tr.Rollback();
        undo.Restore();
        if (linkUndo)
            linkUndo->Restore();
        throw;
    }

    // This point is reached only after the commit.
    TFld *fld = saved;
    if (isNew) {
        fld = addNewFld(A, *owner);
    } else {
        // The formula is assigned on its own, and only when it changed.
        A.CopyDataTo(*saved, false);
        if (formulaChanged)
            saved->Formula.Assign(frml->Formula);
    }
    return fld;
}

void RecomputeSumFld(const TFld &AFld)
{
    TObjLink *l = AFld.AgrObjLink();
    TFld *summed = AFld.AgrFld();
    // Fields that are not sums, and virtual fields, are left alone.
    if (!l || !summed || AFld.Virt())
        return;
    const QString table = AFld.Obj()->Table(), column = AFld.Field(), sumColumn = summed->Field(),
                  agrTable = summed->Obj()->Table(), childColumn = l->ChildFld()->Field(),
                  key = AFld.Obj()->PKFld->Field();
    // Every name is spliced into the SQL text, so each one must be a plain identifier before the
    // statement is built.
    for (const QString &n : {table, column, sumColumn, agrTable, childColumn, key})
        if (!IsValidIdentifier(n))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {n});
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->Clear();
    // A null amount counts as 0, as in the sum's triggers.
    q->Add(FormatStr(QStringLiteral("update %s T1"), {table}));
    q->Add(FormatStr(QStringLiteral("set T1.%s = ("), {column}));
    q->Add(FormatStr(QStringLiteral("  select coalesce(sum(T2.%s), 0)"), {sumColumn}));
    q->Add(FormatStr(QStringLiteral("  from %s T2"), {agrTable}));
    q->Add(FormatStr(QStringLiteral("  where T2.%s = T1.%s)"), {childColumn, key}));
    q->Add(QStringLiteral("where"));
    q->Add(QStringLiteral("exists ("));
    q->Add(QStringLiteral("  select *"));
    q->Add(FormatStr(QStringLiteral("  from %s T2"), {agrTable}));
    q->Add(FormatStr(QStringLiteral("  where T2.%s = T1.%s)"), {childColumn, key}));
    DebugMsg(QStringLiteral("Запрос обновления агрегатного поля:\r") + q->Text());
    // This commits on its own, apart from the transaction of PostFld.
    TWriteTransaction tr(*DB);
    q->ExecQuery();
    tr.Commit();
}

void CheckDeleteFld(const TFld &AFld)
{
    // Developer mode allows system fields to be deleted.
    if (AFld.Sys() && !DevMode)
        RaiseExceptionPos(QStringLiteral("Системное поле удалить нельзя."));
    if (AFld.FldType() == ftPK)
        RaiseExceptionPos(QStringLiteral("Ключевое поле удаляется только вместе с объектом."));
    // Any text describing a use of the field blocks the delete and becomes part of the message.
    const QString use = FieldUseText(*DB, AFld.Id());
    if (!use.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Поле \"%s\" удалить нельзя. %s"), {AFld.Capt(), use});
}

void DeleteFldStatements(const TFld &AFld)
{
    // Statements that name the column are freed, and the read transaction is restarted, before any
    // drop below.
    DB->ibdb->FreeStatementsNaming({AFld.Field()});
    DB->RestartReadTransaction();
    // The sum triggers go before the column they write.
    if (AFld.AgrObjLink() && !AFld.Virt())
        DropSumTriggers(*DB, AFld.Field());
    // The trigger that empties this table before its parent row goes reads
    // the column: it goes first.
    if (TObjLink *l = AFld.FldType() == ftFK ? AFld.Obj()->ParentList.GetByFld(&AFld) : nullptr;
        l && l->DelTr() && l->ParentObj())
        DropFKTrigger(*DB, l->ParentObj()->Table(), AFld.Obj()->Table());
    // A virtual field has no column, so only its layout entries are removed.
    if (!AFld.Virt())
        DropField(*DB, AFld.Obj()->Table(), AFld.Field());
    RemoveFieldFromDefaultLayouts(*DB, AFld.Id());
}

// Takes the field out of its object in memory, so it belongs after the commit.
void ForgetFld(TFld *AFld) { AFld->Obj()->RemoveFld(AFld); }

void DeleteFld(TFld *AFld)
{
    // The checks run before the transaction. The schema statements come before the FLD row is
    // deleted, and the catalogue in memory changes only after the commit.
    CheckDeleteFld(*AFld);
    TLockWait wait(*DB->ibtrc);
    TWriteTransaction tr(*DB);
    DeleteFldStatements(*AFld);
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(QStringLiteral("delete from FLD where FLD_ID = :FLD_ID"));
    q->SetParam(QStringLiteral("FLD_ID"), AFld->Id());
    q->ExecQuery();
    tr.Commit();
    ForgetFld(AFld);
}

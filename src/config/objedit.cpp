/*
 * Saves and deletes catalogue objects and keeps the database schema in step with them. PostObj
 * first runs checkObj before any statement, then takes an undo snapshot and opens one write
 * transaction. Inside it, it posts the OBJ row and, as the case needs, creates the new table with
 * its key, template and layouts, rewrites the value template, and builds (createHierarchy) or
 * drops (dropHierarchy) the group hierarchy. Only after the commit does it change the in-memory
 * catalogue. Deletion runs CheckDeleteObj, then DeleteObjStatements and the OBJ row delete in one
 * transaction, then ForgetObj. CompleteHierarchy adds the root group in a transaction of its own.
 */
#include "objedit.h"

#include "atrfld.h"
#include "atrobj.h"
#include "catalogue/catusers.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "db/schemanames.h"
#include "db/tableguard.h"
#include "db/tdb.h"
#include "deflayout.h"
#include "fldtypes.h"

namespace {

// The exception carries the item at fault beside the message.
[[noreturn]] void refuse(const QString &AMsg, TAtrItem *AItem) { throw ECheckFldException(AMsg, AItem); }

TObj *catalogueObj(const char *ATable)
{
    TObj *o = DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
    // A catalogue object missing for one of the system tables (FLD, OBJ, OBJVALUE, DEP) stops the
    // operation with an error instead of going on with null.
    if (!o)
        RaiseExceptionPosFmt(QStringLiteral("В каталоге нет объекта таблицы \"%s\"."), {QString::fromLatin1(ATable)});
    return o;
}

// One FLD row posted from the values given, each for insert; the dependent
// values of a user's edit do not run. Returns the record's FLD_ID.
struct TFldValues {
    // The OBJ_ID of the object that owns the field.
    int ObjId;
    TFldType Type;
    QString Capt;
    QString Column;  // developer mode only
    QString SId;
    // Passed as FLD_SIZE; 0 for key, integer and link fields, 50 for the group name.
    int Size = 0;
    bool NotNull = false;
    // When true, FLD_META is set; when false, the default from SetDefaultValues stays.
    bool Meta = false;
    bool ReadOnly = false;  // read only when adding and when changing
};

// The FLD record starts from the catalogue defaults and gets only the values given. The column
// name is read back after Post rather than taken from AValues.Column, because AValues.Column is
// applied only in developer mode; AColumn receives whatever the posted record holds.
int postFld(const TFldValues &AValues, QString &AColumn)
{
    TAtrFld f;
    f.SetObj(catalogueObj("FLD"));
    f.SetDefaultValues();
    auto set = [&](const char *AField, const Variant &AValue) { f.Item(AField)->InitValue(AValue, true); };
    set("OBJ_ID", AValues.ObjId);
    set("FLDTYPE_ID", DB->FldTypeToCode(AValues.Type));
    set("FLD_CAPT", AValues.Capt);
    set("FLD_SYS", true);
    set("FLD_SIZE", AValues.Size);
    // Optional flags are set only when true, so in every other case the FLD defaults from
    // SetDefaultValues apply.
    if (AValues.NotNull)
        set("FLD_NOTNULL", true);
    if (AValues.Meta)
        set("FLD_META", true);
    if (AValues.ReadOnly) {
        set("FLD_ROADDACC", true);
        set("FLD_ROEDTACC", true);
    }
    if (!AValues.SId.isEmpty())
        set("FLD_SID", AValues.SId);
    if (DevMode && !AValues.Column.isEmpty())
        set("FLD_FIELD", AValues.Column);
    f.Post();
    AColumn = f.Item("FLD_FIELD")->AsString();
    // The new FLD_ID is read from the record after Post.
    return VarToIntNotNull(f.Item("FLD_ID")->Value());
}

// The key field of a new table, then the table. AKeyId gets the field's id.
QString createTableWithKey(int AObjId, const QString &ATable, int *AKeyId = nullptr)
{
    QString key;
    // The values follow the field order of TFldValues: key type, caption, column TABLE_ID, no SId,
    // size 0, not null, not meta, read only. Example: table GOODS requests column GOODS_ID, but
    // only developer mode applies it.
    const int id =
        postFld({AObjId, ftPK, QStringLiteral("Код"), ATable + QStringLiteral("_ID"), {}, 0, true, false, true}, key);
    if (AKeyId)
        *AKeyId = id;
    // The key column name the FLD row ended with is validated against the new table before
    // CreateTable runs.
    const QString error = NewColumnNameError(*DB, ATable, key, true);
    if (!error.isEmpty())
        RaiseExceptionPos(error);
    // CreateTable takes the key column name, so the FLD row has to be posted first.
    CreateTable(*DB, ATable, key);
    return key;
}

// One element of an object's value template: the field AFldId.
void addTemplateField(int AObjId, int AFldId)
{
    TAtr value;
    value.SetObj(catalogueObj("OBJVALUE"));
    value.SetDefaultValues();
    // Flags of the OBJVALUE row start false; only the object and the field are set.
    SetFlagsFalse(value);
    value.GetByField(QStringLiteral("OBJ_ID"))->SetValue(AObjId);
    value.GetByField(QStringLiteral("FLD_ID"))->SetValue(AFldId);
    value.Post();
}

// A column of a group table from its FLD row.
int addGroupColumn(int AObjId, const QString &ATable, TFldType AType, const QString &AColumn, const QString &ASId,
                   const QString &ACapt)
{
    const bool isInt = AType == ftInt;
    QString column;
    // Example: ftInt gives size 0, not null and meta, as for the Lft and Rgt columns; ftString
    // gives size 50 with both flags false, as for the name column.
    const int id = postFld({AObjId, AType, ACapt, AColumn, ASId, isInt ? 0 : 50, isInt, isInt, false}, column);
    // The column is created with the same nullability and size that the FLD row was given.
    CreateField(*DB, ATable, column, isInt, false, AType, isInt ? 0 : 50, {}, {}, {}, {});
    return id;
}

struct TNewHierarchy {
    std::unique_ptr<TAtrObj> Group;  // the group object's record
    std::unique_ptr<TAtrFld> Link;   // the object's group link field
};

// The group object, its table and columns, the object's group link field
// and foreign key, the group's value template (its name).
TNewHierarchy createHierarchy(int AObjId, const QString &ATable)
{
    TNewHierarchy h;
    // The group record is on the heap and returned so that PostObj can copy it into a new
    // in-memory object after the commit.
    h.Group = std::make_unique<TAtrObj>();
    TAtrObj &g = *h.Group;
    g.SetObj(catalogueObj("OBJ"));
    g.SetDefaultValues();
    auto setG = [&](const char *AField, const Variant &AValue) {
        g.GetByField(QString::fromLatin1(AField))->InitValue(AValue, true);
    };
    setG("OBJ_TREE", true);
    setG("OBJ_CAPT", QStringLiteral("Иерархия"));
    setG("OBJ_CAPT2", QStringLiteral("Иерархия"));
    // A template with one %s place, filled by the one template field (the name) added near the
    // end.
    setG("OBJ_TEMPL", QStringLiteral("%s"));
    setG("OBJ_SYS", true);
    setG("OBJ_META", true);
    // In developer mode the group table is named after the object's table plus GRP; otherwise
    // OBJ_TABLE is read back from the posted row.
    if (DevMode)
        setG("OBJ_TABLE", ATable + QStringLiteral("GRP"));
    g.Post();
    const int groupId = VarToIntNotNull(g.GetByField(QStringLiteral("OBJ_ID"))->Value());
    const QString group = g.GetByField(QStringLiteral("OBJ_TABLE"))->AsString();
    // The group table name is known only after Post, so it is validated here and not in checkObj.
    const QString error = NewTableNameError(*DB, group);
    if (!error.isEmpty())
        RaiseExceptionPos(error);

    // The SIds Lft, Rgt and Name are the ones CompleteHierarchy and the schema check look up on
    // the group object.
    const QString groupKey = createTableWithKey(groupId, group);
    addGroupColumn(groupId, group, ftInt, group + QStringLiteral("_LFT"), QStringLiteral("Lft"),
                   QStringLiteral("Левый код"));
    addGroupColumn(groupId, group, ftInt, group + QStringLiteral("_RGT"), QStringLiteral("Rgt"),
                   QStringLiteral("Правый код"));
    const int nameId = addGroupColumn(groupId, group, ftString, group + QStringLiteral("_NAME"), QStringLiteral("Name"),
                                      QStringLiteral("Название"));

    h.Link = std::make_unique<TAtrFld>();
    TAtrFld &l = *h.Link;
    l.SetObj(catalogueObj("FLD"));
    l.SetDefaultValues();
    auto setL = [&](const char *AField, const Variant &AValue) { l.Item(AField)->InitValue(AValue, true); };
    setL("OBJ_ID", AObjId);
    setL("FLDTYPE_ID", DB->FldTypeToCode(ftFK));
    setL("FLD_CAPT", QStringLiteral("Группа"));
    setL("FLD_SYS", true);
    // The link field is a read-only link column with size 0, like the key.
    setL("FLD_SIZE", 0);
    setL("FLD_ROADDACC", true);
    setL("FLD_ROEDTACC", true);
    if (DevMode)
        setL("FLD_FIELD", group + QStringLiteral("_ID"));
    l.Post();
    const QString linkColumn = l.Item("FLD_FIELD")->AsString();
    // The link column is checked against the object's own table, because that is where the column
    // is added.
    const QString linkError = NewColumnNameError(*DB, ATable, linkColumn);
    if (!linkError.isEmpty())
        RaiseExceptionPos(linkError);
    // Nullability and default 0 come from the posted FLD row's defaults, so the column matches the
    // catalogue.
    CreateField(*DB, ATable, linkColumn, IsOn(l.Item("FLD_NOTNULL")->Value()), IsOn(l.Item("FLD_DEF0")->Value()), ftFK,
                0, {}, {}, {}, {});

    // The DEP row ties the group object to the link field with the no-action rule. CreateFK reads
    // the rule back from that row, so the constraint and the catalogue carry the same rule.
    TAtrDep dep;
    dep.SetObj(catalogueObj("DEP"));
    dep.SetDefaultValues();
    dep.Item("OBJ_ID")->InitValue(groupId, true);
    dep.Item("FLD_ID")->InitValue(l.Item("FLD_ID")->Value(), true);
    dep.Item("FKRULE_ID")->InitValue(DB->FKRuleToCode(fkNoAction), true);
    dep.Item("DEP_SYS")->InitValue(true, true);
    dep.Post();
    CreateFK(*DB, ATable, group, linkColumn, groupKey, DB->CodeToFKRule(dep.Item("FKRULE_ID")->Value()));

    // The group's value template shows the group name.
    addTemplateField(groupId, nameId);

    CreateDefaultLayouts(*DB, groupId, QStringLiteral("Иерархия"));
    // The name field goes onto the group's default layouts as well.
    AddFieldToDefaultLayouts(*DB, groupId, nameId);
    return h;
}

void exec(const QString &AText, const QString &AParam, const Variant &AValue)
{
    // A helper that runs one statement with a single named parameter and keeps no result.
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(AText);
    q->SetParam(AParam, AValue);
    q->ExecQuery();
}

// The hierarchy of AObj dropped: group link column, group table, their rows.
void dropHierarchy(const TObj &AObj)
{
    // Precondition: AObj is hierarchical; GetObjTreeLink gives the link to its group object.
    TObjLink *l = AObj.GetObjTreeLink();
    TFld *link = l->ChildFld();
    TObj *group = l->ParentObj();
    // Statements that name the group table, its key or the link column are freed, and the read
    // transaction is restarted, before any of them is dropped.
    DB->ibdb->FreeStatementsNaming({group->Table(), group->PKFld->Field(), link->Field()});
    DB->RestartReadTransaction();
    RemoveFieldFromDefaultLayouts(*DB, link->Id());
    // The link column, which holds the foreign key to the group table, is dropped before that
    // table.
    DropField(*DB, AObj.Table(), link->Field());
    DropTable(*DB, group->Table(), group->PKFld->Field());
    // The catalogue rows go last: the link's FLD row, then the group's OBJ row.
    exec(QStringLiteral("delete from FLD where FLD_ID = :FLD_ID"), QStringLiteral("FLD_ID"), link->Id());
    exec(QStringLiteral("delete from OBJ where OBJ_ID = :OBJ_ID"), QStringLiteral("OBJ_ID"), group->Id());
}

// Administrators get every right on an object they create, as they have
// on the objects the database came with; other users get theirs in the
// rights editor.
void grantAdministrators(int AObjId)
{
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    // One UOA row is added per administrator from USR. gen_id steps the sequence once per row,
    // both access levels are full, and the add and tree flags are set.
    q->SetText(QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE) "
                              "select gen_id(UOA_ID, 1), USR_ID, :OBJ_ID, :ACC, :ACC, 1, 1 from USR "
                              "where USR_ADMIN = 1"));
    q->SetParam(QStringLiteral("OBJ_ID"), AObjId);
    q->SetParam(QStringLiteral("ACC"), DB->AccToCode(aFull));
    q->ExecQuery();
}

int groupCount(const TObj &AGroup)
{
    // A table name that is not a plain identifier is never placed in statement text, and the count
    // is reported as 0.
    if (!IsValidIdentifier(AGroup.Table()))
        return 0;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select count(*) from ") + AGroup.Table());
    TCursorGuard open(*q);
    q->ExecQuery();
    return q->Fields(0).AsInteger();
}

// The checks of a save, before any statement runs.
void checkObj(TAtrObj &A, const TObj *ASaved, bool ATreeOn, bool ATreeOff)
{
    TAtrItem *table = A.GetByField(QStringLiteral("OBJ_TABLE"));
    // The typed table name, trimmed and uppercased; empty when the field is null.
    const QString typed = table->Value().isEmptyOrNull() ? QString() : table->AsString().trimmed().toUpper();
    if (!ASaved) {
        // An empty name is not refused here; PostObj validates the table name again after Post,
        // where the record may have filled it in.
        if (!typed.isEmpty()) {
            const QString error = NewTableNameError(*DB, typed);
            if (!error.isEmpty())
                refuse(error, table);
            if (DevMode) {
                // In developer mode the key column will be TABLE_ID, so its name is checked before
                // anything is written.
                const QString keyError = NewColumnNameError(*DB, typed, typed + QStringLiteral("_ID"), true);
                if (!keyError.isEmpty())
                    refuse(keyError, table);
            }
        }
    } else if (table->Modified && typed != ASaved->Table()) {
        refuse(QStringLiteral("Таблицу сохранённого объекта переименовать нельзя."), table);
    }
    TAtrItem *tree = A.GetByField(QStringLiteral("OBJ_HASTREE"));
    // Switching the hierarchy on or off is refused for the USR object in both directions.
    if (ASaved && ASaved->Table() == QLatin1String("USR") && (ATreeOn || ATreeOff))
        refuse(QStringLiteral("Иерархию пользователей изменить нельзя: по ней раздаются права."), tree);
    if (ATreeOn) {
        if (!IsOn(A.GetByField(QStringLiteral("OBJ_REF"))->Value()))
            refuse(QStringLiteral("Иерархическим может быть только справочник."), tree);
        // A saved object is checked by its stored table, a new one by the typed name.
        const QString t = ASaved ? ASaved->Table() : typed;
        if (t == QLatin1String("USR"))
            refuse(QStringLiteral("Таблицу пользователей нельзя сделать иерархической."), tree);
        // The group table and its column names are predictable only in developer mode, so only
        // there are they validated in advance.
        if (DevMode && !t.isEmpty()) {
            const QString error = NewTableNameError(*DB, t + QStringLiteral("GRP"));
            if (!error.isEmpty())
                refuse(FormatStr(QStringLiteral("Таблицу групп создать нельзя. %s"), {error}), tree);
            for (const char *suffix : {"GRP_LFT", "GRP_RGT", "GRP_NAME", "GRP_ID"})
                if (t.size() + int(qstrlen(suffix)) + 1 > MaxNameLength)
                    refuse(FormatStr(QStringLiteral("Имя таблицы \"%s\" слишком длинное для таблицы групп: имена "
                                                    "её столбцов длиннее %d символов."),
                                     {t, MaxNameLength}),
                           tree);
        }
    }
    // Taking a hierarchy off is refused while anything depends on the group link or on the groups.
    if (ATreeOff && ASaved) {
        TObjLink *l = ASaved->GetObjTreeLink();
        const QString head = FormatStr(QStringLiteral("Иерархию объекта \"%s\" снять нельзя"), {ASaved->Capt()});
        const QString use = FieldUseText(*DB, l->ChildFld()->Id());
        if (!use.isEmpty())
            refuse(FormatStr(QStringLiteral("%s: её поле \"%s\" используется. %s"), {head, l->ChildFld()->Capt(), use}),
                   tree);
        // Any link to the group object other than this object's own group link means another
        // object refers to its groups.
        for (TObjLink *other : l->ParentObj()->ChildList)
            if (other != l && other->ChildFld() && other->ChildFld()->Obj())
                refuse(FormatStr(QStringLiteral("%s: на её группы ссылается поле \"%s\" объекта \"%s\"."),
                                 {head, other->ChildFld()->Capt(), other->ChildFld()->Obj()->Capt()}),
                       tree);
        // More than one row means groups besides the root; the root row alone does not block the
        // removal.
        if (groupCount(*l->ParentObj()) > 1)
            refuse(head
                       + QStringLiteral(": в ней есть группы кроме корневой. Сначала перенесите записи в корень и "
                                        "удалите группы."),
                   tree);
    }
    // Every "%s" of the template text takes the value of one template
    // field: a template that does not add up would show an error in every
    // picker and cell instead of a value.
    TAtrItemObjTempl &templ = A.TemplItem();
    // Checked only for saved objects, and only when the template text or its field list changed.
    // Example: text with two %s places and two fields passes; with one field it is refused.
    if (ASaved && (templ.Modified || templ.TemplFldList.Modified)) {
        const int places = SubStrCount(QStringLiteral("%s"), templ.AsString());
        const int fields = templ.TemplFldList.Count();
        if (places != fields)
            refuse(FormatStr(QStringLiteral("В тексте шаблона значения мест \"%%s\": %d, а полей в шаблоне: %d. "
                                            "Их должно быть поровну."),
                             {places, fields}),
                   &templ);
        // Each element must resolve to a field, since writeTemplate reads Fld()->Id() for every
        // element.
        for (int i = 0; i < fields; ++i)
            if (!templ.TemplFldList[i]->Fld())
                refuse(FormatStr(QStringLiteral("У элемента шаблона %d не указано поле."), {i + 1}), &templ);
    }
}

// The value template rows of AObjId written again from AList; returns the
// new element ids, in order.
std::vector<int> writeTemplate(int AObjId, const TTemplFldList &AList)
{
    // All template rows of the object are deleted and written again, so every element gets a new
    // id.
    exec(QStringLiteral("delete from OBJVALUE where OBJ_ID = :OBJ_ID"), QStringLiteral("OBJ_ID"), AObjId);
    std::vector<int> ids;
    for (int i = 0; i < AList.Count(); ++i) {
        const TObjValue *v = AList[i];
        TAtr value;
        value.SetObj(catalogueObj("OBJVALUE"));
        value.SetDefaultValues();
        SetFlagsFalse(value);
        value.GetByField(QStringLiteral("OBJ_ID"))->SetValue(AObjId);
        value.GetByField(QStringLiteral("FLD_ID"))->SetValue(v->Fld()->Id());
        // OBJVALUE_HASPATH marks elements with a path; their steps follow as OBJVALPT rows in path
        // order.
        value.GetByField(QStringLiteral("OBJVALUE_HASPATH"))->SetValue(v->Path.Count() > 0);
        value.Post();
        const int id = VarToIntNotNull(value.GetByField(QStringLiteral("OBJVALUE_ID"))->Value());
        // ids follows the order of AList, which PostObj relies on when assigning the ids to the
        // in-memory list by index.
        ids.push_back(id);
        for (const TFld *step : v->Path) {
            TAtr pt;
            pt.SetObj(catalogueObj("OBJVALPT"));
            pt.SetDefaultValues();
            pt.GetByField(QStringLiteral("OBJVALUE_ID"))->SetValue(id);
            pt.GetByField(QStringLiteral("FLD_ID"))->SetValue(step->Id());
            pt.Post();
        }
    }
    return ids;
}

}  // namespace

TObj *PostObj(TAtrObj &AAtr)
{
    TAtrObj &A = AAtr;
    // A.New is read before A.Post runs.
    const bool isNew = A.New;
    TObj *saved = isNew ? nullptr : DB->ObjList->GetObjById(A.RecId());
    // A changed record whose object is not in the catalogue cannot be saved.
    if (!isNew && !saved)
        RaiseExceptionPosFmt(QStringLiteral("Объект с кодом %d не найден в каталоге."), {A.RecId()});
    TAtrItem *treeItem = A.GetByField(QStringLiteral("OBJ_HASTREE"));
    const bool wasTree = saved && saved->HasTree();
    const bool isTree = IsOn(treeItem->Value());
    // Both need the item to be modified. Example: a saved flat object with the box ticked gives
    // treeOn; a new object can only give treeOn, since wasTree is false.
    const bool treeOn = treeItem->Modified && isTree && !wasTree;
    const bool treeOff = treeItem->Modified && !isTree && wasTree;
    // All checks run before the snapshot and the transaction, so a refusal leaves nothing to undo.
    checkObj(A, saved, treeOn, treeOff);

    // The undo snapshot of A restores the record if anything below throws.
    TAtrUndo undo(A);
    TNewHierarchy hierarchy;
    std::vector<int> templIds;
    TLockWait wait(*DB->ibtrc);
    TWriteTransaction tr(*DB);
    try {
        // A new object shows its key until its value template is made.
        if (isNew)
            A.GetByField(QStringLiteral("OBJ_TEMPL"))->SetValue(QStringLiteral("%s"));
        A.Post();
        const int objId = VarToIntNotNull(A.GetByField(QStringLiteral("OBJ_ID"))->Value());
        const QString table = A.GetByField(QStringLiteral("OBJ_TABLE"))->AsString();
        if (isNew) {
            // The table name is checked again after Post, because the posted record may hold a
            // name that checkObj did not see.
            const QString error = NewTableNameError(*DB, table);
            if (!error.isEmpty())
                refuse(error, A.GetByField(QStringLiteral("OBJ_TABLE")));
            int keyId = 0;
            // The key field's id becomes the first template field, matching the %s template set
            // above.
            createTableWithKey(objId, table, &keyId);
            addTemplateField(objId, keyId);
            CreateDefaultLayouts(*DB, objId, A.GetByField(QStringLiteral("OBJ_CAPT"))->AsString());
            // Only objects not marked as metadata get the administrator rights rows.
            if (!IsOn(A.GetByField(QStringLiteral("OBJ_META"))->Value()))
                grantAdministrators(objId);
        }
        // A new object already has its key template, so only a saved object's changed list is
        // rewritten.
        if (!isNew && A.TemplItem().TemplFldList.Modified)
            templIds = writeTemplate(objId, A.TemplItem().TemplFldList);
        if (treeOn)
            hierarchy = createHierarchy(objId, table);
        if (treeOff)
            dropHierarchy(*saved);
        // The guards follow a new object and the metadata mark.
        if (isNew || treeOn || treeOff || FlagChanges(A, "OBJ_META"))
            RefreshGuards(*DB);
        tr.Commit();
    } catch (...) {
        // Rollback, restore and rethrow, in that order: the database and the record both return to
        // their state before the save, and the in-memory catalogue has not been touched yet.
        tr.Rollback();
        undo.Restore();
        throw;
    }

    TObj *obj = saved;
    if (isNew) {
        auto o = std::make_unique<TObj>();
        // A new object is built from the saved record and its fields and template are loaded, all
        // after the commit.
        A.CopyDataTo(*o, true);
        o->LoadFields();
        o->LoadTempl();
        obj = o.get();
        DB->ObjList->Add(std::move(o));
    } else {
        A.CopyDataTo(*saved, false);
        TTemplFldList &list = A.TemplItem().TemplFldList;
        if (list.Modified) {
            // The list is copied, then each element gets the id that writeTemplate returned at the
            // same index, with the owning object set.
            saved->TemplFldList.Assign(list);
            for (int i = 0; i < saved->TemplFldList.Count(); ++i) {
                TObjValue *v = saved->TemplFldList[i];
                v->SetVar(QStringLiteral("OBJVALUE_ID"), templIds[size_t(i)]);
                v->SetVar(QStringLiteral("OBJ_ID"), saved->Id());
                v->SetObj(saved);
                v->SetHasPath(v->Path.Count() > 0);
            }
            // Clearing Modified keeps a later save from rewriting an unchanged template.
            list.Modified = false;
        }
    }
    if (treeOn) {
        auto g = std::make_unique<TObj>();
        hierarchy.Group->CopyDataTo(*g, true);
        g->LoadFields();
        g->LoadTempl();
        TObj *group = g.get();
        DB->ObjList->Add(std::move(g));
        // For a new object the link field was posted before the commit, so LoadFields above
        // already read it; only a saved object needs it added by hand.
        if (!isNew) {
            auto f = std::make_unique<TFld>();
            hierarchy.Link->CopyDataTo(*f, true);
            f->SetObj(obj);
            obj->FldList.Add(f.release());
        }
        // The group's links are loaded before SetFldFKData resolves the object's link fields.
        group->LoadDepAgr();
        obj->SetFldFKData();
        // The group's template names its own field; resolve it now that the
        // fields are in memory.
        group->LoadTempl();
    }
    // After the hierarchy is dropped, the link field and the group object are removed from memory.
    if (treeOff) {
        TObjLink *l = obj->GetObjTreeLink();
        TObjList::TGone gone;
        gone.Flds.insert(l->ChildFld());
        gone.Objs.insert(l->ParentObj());
        DB->ObjList->Forget(std::move(gone));
    }
    // The loads above are over: no statement stays prepared for them.
    obj->ReleaseLoadStatements();
    // When a hierarchy was created, the group object's load statements are released too.
    if (treeOn)
        obj->GetObjTreeLink()->ParentObj()->ReleaseLoadStatements();
    return obj;
}

bool HierarchyIncomplete(TObj &AObj)
{
    // A non-hierarchical object is never incomplete.
    if (!AObj.HasTree())
        return false;
    TObj *group = AObj.GetObjTreeLink()->ParentObj();
    const QString table = group->Table(), key = group->PKFld->Field();
    // Names that are not plain identifiers are not put into the query, and the result is false, as
    // for a complete hierarchy.
    if (!IsValidIdentifier(table) || !IsValidIdentifier(key))
        return false;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(FormatStr(QStringLiteral("select count(*) from %s where %s = 1"), {table, key}));
    TCursorGuard open(*q);
    q->ExecQuery();
    // Incomplete means no group row has key 1.
    return q->Fields(0).AsInteger() == 0;
}

void CompleteHierarchy(TObj &AObj)
{
    if (!AObj.HasTree())
        return;
    TObjLink *l = AObj.GetObjTreeLink();
    TObj *group = l->ParentObj();
    const QString table = AObj.Table(), link = l->ChildFld()->Field(), groupTable = group->Table(),
                  groupKey = group->PKFld->Field();
    // Every name is validated before any of them enters statement text.
    for (const QString &n : {table, link, groupTable, groupKey})
        if (!IsValidIdentifier(n))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {n});
    const bool rootMissing = HierarchyIncomplete(AObj);
    if (rootMissing) {
        std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
        q->SetText(QStringLiteral("select count(*) from ") + groupTable);
        TCursorGuard open(*q);
        q->ExecQuery();
        // Groups without a root with key 1 are treated as damage and refused, not repaired.
        if (q->Fields(0).AsInteger() > 0)
            RaiseExceptionPosFmt(QStringLiteral("Иерархия объекта \"%s\" повреждена: в ней есть группы, но нет "
                                                "корневой группы с кодом 1."),
                                 {AObj.Capt()});
        // The root takes key 1 explicitly; the sequence must not hand it
        // out again.
        q->Close();
        // gen_id with step 0 reads the sequence without moving it.
        q->SetText(FormatStr(QStringLiteral("select gen_id(%s, 0) from RDB$DATABASE"), {groupKey}));
        q->ExecQuery();
        const qint64 current = q->Fields(0).Value().toInt();
        q->Close();
        // Example: current 0 steps by 1 to 1, and current -3 steps by 4 to 1; the next generated
        // key is then 2 or more.
        if (current < 1) {
            q->SetText(
                FormatStr(QStringLiteral("select gen_id(%s, %d) from RDB$DATABASE"), {groupKey, int(1 - current)}));
            q->ExecQuery();
        }
    }
    // The sequence has already moved before this transaction; generator steps are not undone by a
    // rollback.
    TWriteTransaction tr(*DB);
    if (rootMissing) {
        TAtr root;
        root.SetObj(group);
        root.SetDefaultValues();
        // The key is set to 1; Lft 1 and Rgt 2 are the bounds of a one-node nested set.
        root.GetByFld(group->PKFld)->InitValue(1, true);
        root.GetByFld(group->GetFldBySId(QStringLiteral("Lft")))->SetValue(1);
        root.GetByFld(group->GetFldBySId(QStringLiteral("Rgt")))->SetValue(2);
        root.GetByFld(group->GetFldBySId(QStringLiteral("Name")))->SetValue(QStringLiteral("Корень"));
        root.Post();
    }
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    // Rows with no group are moved into the root; it runs whether or not the root was just
    // created.
    q->SetText(FormatStr(QStringLiteral("update %s set %s = 1 where %s is null"), {table, link, link}));
    q->ExecQuery();
    tr.Commit();
}

void CheckDeleteObj(const TObj &AObj)
{
    // A group object is refused here; it is deleted only together with the hierarchical object
    // that owns it.
    if (AObj.Tree())
        RaiseExceptionPos(QStringLiteral("Это иерархия другого объекта: она удаляется, когда у того объекта снимают "
                                         "отметку \"Иерархический\"."));
    if (AObj.Sys() && !DevMode)
        RaiseExceptionPos(QStringLiteral("Системный объект удалить нельзя."));
    // ObjectUseText lists what stands on the object; a non-empty text blocks the delete.
    const QString use = ObjectUseText(*DB, AObj.Id());
    if (!use.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Объект \"%s\" удалить нельзя. %s"), {AObj.Capt(), use});
}

void DeleteObjStatements(const TObj &AObj)
{
    // A delete trigger on a parent table that empties this table would keep
    // the table from being dropped.
    QStringList dropped{AObj.Table(), AObj.PKFld->Field()};
    if (AObj.HasTree()) {
        TObj *group = AObj.GetObjTreeLink()->ParentObj();
        dropped << group->Table() << group->PKFld->Field();
    }
    // Statements naming the tables and keys about to be dropped are freed, and the read
    // transaction is restarted, before any drop.
    DB->ibdb->FreeStatementsNaming(dropped);
    DB->RestartReadTransaction();
    // Self-links are skipped; only delete triggers on other parent tables are dropped.
    for (TObjLink *l : AObj.ParentList)
        if (l->DelTr() && l->ParentObj() != &AObj)
            DropFKTrigger(*DB, l->ParentObj()->Table(), AObj.Table());
    // The object's table goes first, then its group table and the group's OBJ row. The caller
    // deletes the object's own OBJ row.
    DropTable(*DB, AObj.Table(), AObj.PKFld->Field());
    if (AObj.HasTree()) {
        TObj *group = AObj.GetObjTreeLink()->ParentObj();
        DropTable(*DB, group->Table(), group->PKFld->Field());
        exec(QStringLiteral("delete from OBJ where OBJ_ID = :OBJ_ID"), QStringLiteral("OBJ_ID"), group->Id());
    }
}

void ForgetObj(TObj *AObj)
{
    TObjList::TGone gone;
    gone.Objs.insert(AObj);
    // A hierarchical object takes its group object out of memory with it.
    if (AObj->HasTree())
        gone.Objs.insert(AObj->GetObjTreeLink()->ParentObj());
    DB->ObjList->Forget(std::move(gone));
}

void DeleteObj(TObj *AObj)
{
    // Checks run before the lock wait and the transaction are taken.
    CheckDeleteObj(*AObj);
    TLockWait wait(*DB->ibtrc);
    TWriteTransaction tr(*DB);
    DeleteObjStatements(*AObj);
    exec(QStringLiteral("delete from OBJ where OBJ_ID = :OBJ_ID"), QStringLiteral("OBJ_ID"), AObj->Id());
    tr.Commit();
    // Memory is changed only after the commit, so a failed delete leaves the catalogue in memory
    // as it was.
    ForgetObj(AObj);
}

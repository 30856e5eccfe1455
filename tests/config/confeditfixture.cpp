/*
 * Gives the configurator tests a demo session with the catalogue loaded and the admin acting, plus
 * helpers that find catalogue objects and fields and build object and field records as the cards
 * build them. Before an action, dbState captures the catalogue rows and the schema as text, and
 * memoryState captures the catalogue in memory. SaveThroughFailures and DeleteThroughFailures then
 * let FailEachStatement fail each statement in turn and compare both snapshots after every
 * failure. outOfStep checks memory against a fresh load and the schema.
 */
#include "confeditfixture.h"

#include "db/dbguard.h"

#include "config/catcompare.h"
#include "config/schemacheck.h"
#include "support/failinject.h"

#include <algorithm>

void ConfEditTest::SetUp()
{
    // The base session comes first; the catalogue is loaded and the admin user chosen only after
    // it, so every test starts from the same catalogue and rights.
    DemoSessionTest::SetUp();
    LoadCatalogue();
    ActAs("admin");
}

TObj *ConfEditTest::obj(const char *table) const
{
    TObj *o = db->ObjList->GetObjByTable(table);
    // A missing table records a failure naming it, but the null is still returned and the test
    // goes on.
    EXPECT_NE(o, nullptr) << table;
    return o;
}

TObj *ConfEditTest::findObj(const QString &table) const
{
    // Linear scan with exact, case-sensitive comparison; the first match wins and the pointer
    // stays owned by the list.
    for (const auto &o : *db->ObjList)
        if (o->Table() == table)
            return o.get();
    return nullptr;
}

TObj *ConfEditTest::findObj(int id) const
{
    for (const auto &o : *db->ObjList)
        if (o->Id() == id)
            return o.get();
    return nullptr;
}

TFld *ConfEditTest::findFld(const TObj *o, const QString &column)
{
    for (TFld *f : o->FldList)
        if (f->Field() == column)
            return f;
    return nullptr;
}

// Object records are themselves records of the catalogue object OBJ, so defaults come from its
// fields before the card's starting values are typed over them.
std::unique_ptr<TAtrObj> ConfEditTest::newObj(const QString &capt, const QString &table)
{
    auto a = std::make_unique<TAtrObj>();
    a->SetObj(obj("OBJ"));
    a->SetDefaultValues();
    a->GetByField("OBJ_CAPT")->SetValue(capt);
    a->GetByField("OBJ_CAPT2")->SetValue(capt);
    a->GetByField("OBJ_TEMPL")->SetValue(QStringLiteral("%s"));
    a->GetByField("OBJ_REF")->SetValue(true);
    // An empty table name keeps whatever default OBJ_TABLE got.
    if (!table.isEmpty())
        a->GetByField("OBJ_TABLE")->SetValue(table);
    return a;
}

std::unique_ptr<TAtrObj> ConfEditTest::savedObj(TObj *o)
{
    auto a = std::make_unique<TAtrObj>();
    a->SetObj(obj("OBJ"));
    // Only the catalogue object and the record id are set here; this helper fills no values.
    a->SetRecId(o->Id());
    return a;
}

std::unique_ptr<TAtrFld> ConfEditTest::savedFld(TFld *f)
{
    auto a = std::make_unique<TAtrFld>();
    a->SetObj(obj("FLD"));
    a->SetRecId(f->Id());
    return a;
}

std::unique_ptr<TAtrFld> ConfEditTest::newFld(TObj *o, TFldType type, const QString &capt, const QString &column)
{
    auto a = std::make_unique<TAtrFld>();
    a->SetObj(obj("FLD"));
    TObjLink *link = obj("OBJ")->ChildList.GetByChiObjTable("FLD");
    // Defaults go through the OBJ-to-FLD child link with o's id as the parent key, which is what
    // makes the new field a field of o.
    a->SetDefaultValues(link, o->Id());
    a->Item("FLDTYPE_ID")->SetValue(code(type));
    a->Item("FLD_CAPT")->SetValue(capt);
    if (!column.isEmpty())
        a->Item("FLD_FIELD")->SetValue(column);
    return a;
}

QStringList ConfEditTest::dbState()
{
    QStringList s;
    // Each catalogue table is dumped under a "-- name" header and ordered by its first column, so
    // rows of different tables cannot run together and equal data gives equal text.
    for (const char *t : {"OBJ", "FLD", "DEP", "OBJVALUE", "OBJVALPT", "FRMLTREE", "FRMLTRPT", "TBL", "TBLTREE", "CARD",
                          "CTRLTREE", "DETBOOK", "DETDEP", "UOA"})
        s << QString("-- %1").arg(t) << Rows(QString("select * from %1 order by 1").arg(t));
    // The schema part reads the server's system tables for user objects only (system flag 0):
    // columns with their domain and null flag, constraints, triggers and generators, each sorted.
    // Constraints named INTEG_ are left out, since the server gives unnamed constraints such
    // generated names and they need not match between equal schemas.
    s << "-- schema"
      << Rows("select trim(RF.RDB$RELATION_NAME) || '.' || trim(RF.RDB$FIELD_NAME) || ' ' || "
              "trim(RF.RDB$FIELD_SOURCE) || ' ' || coalesce(RF.RDB$NULL_FLAG, 0) "
              "from RDB$RELATION_FIELDS RF join RDB$RELATIONS R on R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
              "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 order by 1")
      << Rows("select trim(RDB$CONSTRAINT_NAME) || ' ' || trim(RDB$RELATION_NAME) from RDB$RELATION_CONSTRAINTS "
              "where RDB$CONSTRAINT_NAME not starting with 'INTEG_' order by 1")
      << Rows("select trim(RDB$TRIGGER_NAME) || ' ' || trim(RDB$RELATION_NAME) from RDB$TRIGGERS "
              "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1")
      << Rows("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
              "order by 1");
    return s;
}

namespace {

QStringList dump(const TObjList &list)
{
    QStringList s;
    // One line per object, then one per field, parent link, child link and template element;
    // pointers appear as the ids they lead to, 0 when null, so a pointer moved to another item
    // changes the text.
    for (const auto &o : list) {
        QStringList vals;
        for (int i = 0; i < o->Count(); ++i)
            vals << o->Item(i).Field + "=" + o->Item(i).Value.toString();
        s << QString("obj %1 %2 pk=%3 %4")
                 .arg(o->Id())
                 .arg(o->Table(), o->PKFld ? o->PKFld->Field() : "-", vals.join(","));
        for (TFld *f : o->FldList) {
            QStringList fv;
            for (int i = 0; i < f->Count(); ++i)
                if (!f->Item(i).Field.endsWith("_V"))
                    fv << f->Item(i).Field + "=" + f->Item(i).Value.toString();
            s << QString("  fld %1 %2 obj=%3 fk=%4 agr=%5/%6 frml=%7 %8")
                     .arg(f->Id())
                     .arg(f->Field())
                     .arg(f->Obj() ? f->Obj()->Id() : 0)
                     .arg(f->FKObj() ? f->FKObj()->Id() : 0)
                     .arg(f->AgrObjLink() ? f->AgrObjLink()->Id() : 0)
                     .arg(f->AgrFld() ? f->AgrFld()->Id() : 0)
                     .arg(f->Formula.Text(), fv.join(","));
        }
        for (TObjLink *l : o->ParentList)
            s << QString("  parent-link %1 parent=%2 child=%3 rule=%4")
                     .arg(l->Id())
                     .arg(l->ParentObj() ? l->ParentObj()->Id() : 0)
                     .arg(l->ChildFld() ? l->ChildFld()->Id() : 0)
                     .arg(l->FKRuleId());
        for (TObjLink *l : o->ChildList)
            s << QString("  child-link %1 child=%2").arg(l->Id()).arg(l->ChildFld() ? l->ChildFld()->Id() : 0);
        for (int i = 0; i < o->TemplFldList.Count(); ++i)
            s << QString("  templ %1").arg(o->TemplFldList[i]->Fld() ? o->TemplFldList[i]->Fld()->Id() : 0);
    }
    // Sorting makes the comparison independent of list order; field lines carry their object's id,
    // so they stay attributable once sorted away from the object's line.
    std::sort(s.begin(), s.end());
    return s;
}

}  // namespace

QStringList ConfEditTest::memoryState() const { return dump(*db->ObjList); }

QStringList ConfEditTest::outOfStep()
{
    TObjList fresh;
    // A separate list loaded from the database is compared with the one in memory, which stays
    // untouched; schema mismatches are appended, so an empty result means both checks passed.
    fresh.Load();
    return CatalogueDifferences(*db->ObjList, fresh) + CatalogueSchemaMismatches(*db);
}

QStringList ConfEditTest::columns(const QString &table)
{
    // Implicit domains, whose names start with RDB$, print as varchar with their character length,
    // and named domains print by name. Columns come in table position order, with :T bound to the
    // table.
    return Rows("select trim(trim(RF.RDB$FIELD_NAME) || ' ' || trim(iif(RF.RDB$FIELD_SOURCE starting with 'RDB$', "
                "'varchar(' || F.RDB$CHARACTER_LENGTH || ')', RF.RDB$FIELD_SOURCE)) || "
                "iif(coalesce(RF.RDB$NULL_FLAG, 0) = 1, ' not null', '')) "
                "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                "where RF.RDB$RELATION_NAME = :T order by RF.RDB$FIELD_POSITION",
                {table});
}

int ConfEditTest::SaveThroughFailures(TAtr &ARecord, const std::function<void()> &ASave)
{
    // Everything checked after a failure is captured before the first run: both snapshots, the New
    // flag and each item's value in record order.
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    const bool wasNew = ARecord.New;
    std::vector<Variant> typed;
    for (const auto &i : ARecord)
        typed.push_back(i->Value());
    // The check runs after each injected failure inside this call, so capturing the snapshots by
    // reference holds.
    return FailEachStatement(*db->ibtrc, ASave, [&](int n) {
        SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
        EXPECT_EQ(dbState(), before);
        EXPECT_EQ(memoryState(), memory);
        EXPECT_EQ(ARecord.New, wasNew);
        // Values are compared by index against what was captured in iteration order, naming the
        // field on a mismatch.
        for (int i = 0; i < ARecord.Count(); ++i)
            EXPECT_EQ(ARecord[i]->Value(), typed[size_t(i)]) << ARecord[i]->Fld->Field().toStdString();
    });
}

void ConfEditTest::DeleteThroughFailures(const std::function<void()> &ADelete)
{
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    // Without a record, only the two snapshots are checked, and the statement count is dropped.
    FailEachStatement(*db->ibtrc, ADelete, [&](int n) {
        SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
        EXPECT_EQ(dbState(), before);
        EXPECT_EQ(memoryState(), memory);
    });
}

void ConfEditTest::postAsCard(TAtr &ARecord)
{
    // The undo captures the record before Post, so a failed post can put back what was typed.
    TAtrUndo undo(ARecord);
    TWriteTransaction tr;
    try {
        ARecord.Post();
        tr.Commit();
    } catch (...) {
        // On any exception the transaction is rolled back before the record is restored, and the
        // exception goes on to the caller.
        tr.Rollback();
        undo.Restore();
        throw;
    }
    // New is cleared only once the commit has succeeded, never on the failing path.
    ARecord.New = false;
}

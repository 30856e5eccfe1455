// Two users on the Firebird server on 127.0.0.1, both logged in with the
// catalogue loaded. The administrator (A) changes the data model as the
// configurator does; the other user (B) goes on with the catalogue of his
// login until he logs in again. The test script starts the server and
// passes VELMARIX_FB_SERVER / VELMARIX_FB_PASSWORD (see tests/db/test_server.cpp).
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "record/atr.h"
#include "sql/tsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kSchemaChanged = QStringLiteral(
    "Структура данных изменена администратором. Закройте окно и откройте его снова; если не поможет, войдите в "
    "программу заново.");

// The rows of a select, by column name.
struct TRows {
    QStringList Fields;
    std::vector<VariantList> Rows;
    Variant Value(int ARow, const QString &AField) const { return Rows[size_t(ARow)][int(Fields.indexOf(AField))]; }
    int Find(const QString &AField, const Variant &AValue) const
    {
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Value(int(i), AField) == AValue)
                return int(i);
        return -1;
    }
};

class ModelChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = qEnvironmentVariable("VELMARIX_FB_SERVER_UNAVAILABLE");
        if (!reason.isEmpty())
            GTEST_SKIP() << "Firebird server could not be installed: " << reason.toStdString();
        const QString host = qEnvironmentVariable("VELMARIX_FB_SERVER");
        password = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
        if (host.isEmpty())
            GTEST_SKIP() << "no Firebird server configured: run the tests through scripts/test.sh, "
                            "which starts one on 127.0.0.1";
        // A copy of the demo database where the server, running as its own
        // user, may read and write it.
        const QString dir =
            qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
        file = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
        const QString copy = CopyTemplateDatabase();
        ASSERT_TRUE(QFile::copy(copy, file)) << file.toStdString();
        QFile::remove(copy);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                        | QFile::ReadOther | QFile::WriteOther);
        ini = FreshTestPath(".ini");
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=" + (host + ':' + file).toUtf8()
                + "\nuser_name=SYSDBA\npassword=" + password.toUtf8() + "\n");
        f.close();
        a = std::make_unique<TDB>();
        b = std::make_unique<TDB>();
        InstallCatalogue(*a);
        InstallCatalogue(*b);
        login(*a, "admin");
        login(*b, "ivanov");
    }

    void TearDown() override
    {
        for (TDB *s : {a.get(), b.get()}) {
            if (!s)
                continue;
            DB = s;
            if (s->Inited)
                s->Deinit();
            if (s->Connected)
                s->Disconnect();
        }
        DB = nullptr;
        a.reset();
        b.reset();
        if (!file.isEmpty())
            QFile::remove(file);
    }

    // The catalogue, the statement builder and the records reach their
    // session through DB: each step names the session it runs in.
    static TDB &use(TDB &s)
    {
        DB = &s;
        return s;
    }

    // Logging in as the login form does: connect, load the catalogue, check
    // the user.
    void login(TDB &s, const QString &user)
    {
        use(s);
        s.IniFileName = ini;
        s.Connect();
        s.Init();
        s.Login(user, QStringLiteral("velmarix"));
        ASSERT_GT(s.CurrentUserId, 0);
    }
    // Logging in again, as the main window's login item does.
    void relogin(TDB &s, const QString &user)
    {
        use(s);
        s.Deinit();
        s.Disconnect();
        login(s, user);
    }

    // The object's rows through the statement builder, with every stored
    // field that the session's catalogue knows, as a table window selects.
    static TRows select(TDB &s, const QString &table)
    {
        use(s);
        TObj *o = s.ObjList->GetObjByTable(table);
        TSQL sql;
        sql.SetObj(o);
        for (TFld *f : o->FldList)
            if (!f->Virt())
                sql.AddFld(f);
        std::unique_ptr<TIBSQL> q(s.CreateIBSQLS());
        q->SetText(sql.GetSelectSQL());
        sql.SetParams(*q);
        TCursorGuard open(*q);
        TRows r;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.Rows.push_back(q->Row());
        for (int i = 0; i < q->FieldCount(); ++i)
            r.Fields << q->FieldName(i);
        return r;
    }

    // A record as a card holds it: every stored field shown; AId 0 is a new
    // record with its default values.
    static std::unique_ptr<TAtr> record(TDB &s, const QString &table, int AId)
    {
        use(s);
        auto r = std::make_unique<TAtr>();
        r->SetObj(s.ObjList->GetObjByTable(table));
        for (const auto &i : *r)
            i->ForCard = true;
        if (AId)
            r->SetRecId(AId);
        else
            r->SetDefaultValues();
        return r;
    }

    // Saves as the card does: one write transaction; after a failure the
    // transaction ends first, then the record's memory is put back.
    static void save(TDB &s, TAtr &r)
    {
        use(s);
        TAtrUndo undo(r);
        TWriteTransaction tr(s);
        try {
            r.Post();
            tr.Commit();
        } catch (...) {
            tr.Rollback();
            undo.Restore();
            throw;
        }
        r.New = false;
        r.SetModifiedFalse();
    }

    // The configurator's field saves: the column and its catalogue row in
    // one committed write transaction of A.
    void addField(const QString &table, const QString &field, bool notNull, bool def0, TFldType type, int size)
    {
        use(*a);
        const int objId = a->ObjList->GetObjByTable(table)->Id();
        TWriteTransaction tr(*a);
        CreateField(*a, table, field, notNull, def0, type, size, {}, {}, {}, {});
        std::unique_ptr<TIBSQL> q(a->CreateIBSQLC());
        q->SetText(
            "insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, FLD_VIRT, "
            "FLD_SYS, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_META, FLD_ACC) values (gen_id(FLD_ID, "
            "1), :OBJ_ID, :FLD_FIELD, :FLDTYPE_ID, :FLD_SIZE, :FLD_NOTNULL, :FLD_CAPT, 0, 0, 0, :FLD_DEF0, 0, 0, 0, "
            "0)");
        q->SetParam("OBJ_ID", objId);
        q->SetParam("FLD_FIELD", field);
        q->SetParam("FLDTYPE_ID", a->FldTypeToCode(type));
        q->SetParam("FLD_SIZE", size ? Variant(size) : Variant::null());
        q->SetParam("FLD_NOTNULL", notNull ? 1 : 0);
        q->SetParam("FLD_CAPT", field);
        q->SetParam("FLD_DEF0", def0 ? 1 : 0);
        q->ExecQuery();
        tr.Commit();
    }
    void dropField(const QString &table, const QString &field)
    {
        use(*a);
        const int objId = a->ObjList->GetObjByTable(table)->Id();
        TWriteTransaction tr(*a);
        std::unique_ptr<TIBSQL> q(a->CreateIBSQLC());
        q->SetText("delete from FLD where OBJ_ID = :OBJ_ID and FLD_FIELD = :FLD_FIELD");
        q->SetParam("OBJ_ID", objId);
        q->SetParam("FLD_FIELD", field);
        q->ExecQuery();
        EXPECT_EQ(q->RowsAffected(), 1);
        DropField(*a, table, field);
        tr.Commit();
    }

    // A new object NOTE (key NOTE_ID, text NOTE_TEXT) that B may add to.
    void addNoteObject()
    {
        use(*a);
        TWriteTransaction tr(*a);
        CreateTable(*a, "NOTE", "NOTE_ID");
        CreateField(*a, "NOTE", "NOTE_TEXT", false, false, ftString, 100, {}, {}, {}, {});
        const int objId = a->GetGenId("OBJ_ID");
        std::unique_ptr<TIBSQL> q(a->CreateIBSQLC());
        q->SetText("insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS, OBJ_HASTREE, "
                   "OBJ_TREE) values (:OBJ_ID, 'NOTE', 'Заметка', 'Заметки', 0, 0, 0, 0, 0)");
        q->SetParam("OBJ_ID", objId);
        q->ExecQuery();
        q->SetText("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, FLD_VIRT, "
                   "FLD_SYS, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_META, FLD_ACC) values "
                   "(gen_id(FLD_ID, 1), :OBJ_ID, :FLD_FIELD, :FLDTYPE_ID, :FLD_SIZE, 1, :FLD_FIELD, 0, 0, 0, 0, 0, "
                   "0, 0, 0)");
        for (const auto &[field, type, size] :
             {std::tuple{"NOTE_ID", ftPK, Variant::null()}, std::tuple{"NOTE_TEXT", ftString, Variant(100)}}) {
            q->SetParam("OBJ_ID", objId);
            q->SetParam("FLD_FIELD", QString::fromLatin1(field));
            q->SetParam("FLDTYPE_ID", a->FldTypeToCode(type));
            q->SetParam("FLD_SIZE", size);
            q->ExecQuery();
        }
        q->SetText("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE) values "
                   "(gen_id(UOA_ID, 1), (select USR_ID from USR where USR_LOGIN = 'ivanov'), :OBJ_ID, :ACC, :ACC, 1, "
                   "0)");
        q->SetParam("OBJ_ID", objId);
        q->SetParam("ACC", a->AccToCode(aFull));
        q->ExecQuery();
        tr.Commit();
    }
    // The object's catalogue rows go with it (their links cascade), then
    // its table and sequence.
    void dropNoteObject()
    {
        use(*a);
        TWriteTransaction tr(*a);
        std::unique_ptr<TIBSQL> q(a->CreateIBSQLC());
        q->SetText("delete from OBJ where OBJ_TABLE = 'NOTE'");
        q->ExecQuery();
        DropTable(*a, "NOTE", "NOTE_ID");
        tr.Commit();
    }

    // A value read by A, outside B's session.
    Variant scalar(const QString &sql, const Variant &param)
    {
        use(*a);
        std::unique_ptr<TIBSQL> q(a->CreateIBSQLS());
        q->SetText(sql);
        q->SetParam(q->ParamNames().value(0), param);
        TCursorGuard open(*q);
        q->ExecQuery();
        return q->Eof() ? Variant() : q->Fields(0).Value();
    }
    int clientCount() { return int(scalar("select count(*) from CLIENT where CLIENT_ID > :ID", 0).toInt()); }

    // F fails with the kind and message of a changed structure, the engine's
    // text (naming WHAT) kept apart; B's write transaction is not open.
    void expectSchemaChanged(const std::function<void()> &f, const QString &what)
    {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const EIBError &e) {
            EXPECT_EQ(e.kind(), EIBError::Kind::SchemaChanged) << ExceptionFullText(e).toStdString();
            EXPECT_EQ(e.Message(), kSchemaChanged);
            QString text, details;
            ExceptionBoxTexts(e, text, details);
            EXPECT_EQ(text, kSchemaChanged);
            EXPECT_TRUE(details.contains(what)) << details.toStdString();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "another error: " << ExceptionFullText(e).toStdString();
        }
        EXPECT_FALSE(b->ibtrc->InTransaction());
    }

    QString file, ini, password;
    std::unique_ptr<TDB> a, b;
};

struct TAddedField {
    const char *field;
    bool notNull, def0;
    TFldType type;
    int size;
    Variant stored;  // what a row saved without it holds
    Variant set;     // a value B sets after logging in again
};

// A adds a nullable column and a required one with default 0. B, with the
// catalogue of his login, reads, adds and changes clients as before; after
// logging in again he has the new fields and uses them.
TEST_F(ModelChangeTest, AddedColumnsLeaveTheOldCatalogueWorking)
{
    const TAddedField added[] = {
        {"CLIENT_NOTE", false, false, ftString, 100, Variant::null(), Variant("заметка")},
        {"CLIENT_RANK", true, true, ftInt, 0, Variant(0), Variant(3)},
    };
    const TRows before = select(*b, "CLIENT");
    ASSERT_FALSE(before.Rows.empty());
    const int existing = int(before.Value(0, "CLIENT_ID").toInt());

    for (const TAddedField &f : added)
        addField("CLIENT", f.field, f.notNull, f.def0, f.type, f.size);

    const TRows rows = select(*b, "CLIENT");
    EXPECT_EQ(rows.Fields, before.Fields);
    EXPECT_EQ(rows.Rows.size(), before.Rows.size());

    auto fresh = record(*b, "CLIENT", 0);
    fresh->GetByField("CLIENT_NAME")->SetValue(Variant("Новый клиент"));
    ASSERT_NO_THROW(save(*b, *fresh));
    const int added1 = fresh->RecId();
    ASSERT_GT(added1, 0);
    EXPECT_EQ(scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :ID", added1), Variant("Новый клиент"));
    for (const TAddedField &f : added) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(scalar(QStringLiteral("select %1 from CLIENT where CLIENT_ID = :ID").arg(f.field), added1), f.stored);
    }

    auto old = record(*b, "CLIENT", existing);
    old->GetByField("CLIENT_CITY")->SetValue(Variant("Тверь"));
    ASSERT_NO_THROW(save(*b, *old));
    EXPECT_EQ(scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :ID", existing), Variant("Тверь"));

    // A fresh catalogue knows the new fields.
    relogin(*b, "ivanov");
    const TRows now = select(*b, "CLIENT");
    EXPECT_EQ(now.Rows.size(), before.Rows.size() + 1);
    const int row = now.Find("CLIENT_ID", added1);
    ASSERT_GE(row, 0);
    for (const TAddedField &f : added) {
        SCOPED_TRACE(f.field);
        ASSERT_TRUE(now.Fields.contains(f.field));
        EXPECT_EQ(now.Value(row, f.field), f.stored);
    }
    auto second = record(*b, "CLIENT", 0);
    second->GetByField("CLIENT_NAME")->SetValue(Variant("Второй клиент"));
    for (const TAddedField &f : added)
        second->GetByField(f.field)->SetValue(f.set);
    ASSERT_NO_THROW(save(*b, *second));
    auto edited = record(*b, "CLIENT", existing);
    for (const TAddedField &f : added)
        edited->GetByField(f.field)->SetValue(f.set);
    ASSERT_NO_THROW(save(*b, *edited));
    for (const TAddedField &f : added) {
        SCOPED_TRACE(f.field);
        for (const int id : {second->RecId(), existing})
            EXPECT_EQ(scalar(QStringLiteral("select %1 from CLIENT where CLIENT_ID = :ID").arg(f.field), id), f.set);
    }
}

// A drops a column that B's catalogue still has. B's reading and saving
// through it stop with one clear message and write nothing; what does not
// name the column goes on; after logging in again all of it works.
TEST_F(ModelChangeTest, DroppedColumnIsRefusedClearly)
{
    addField("CLIENT", "CLIENT_NOTE", false, false, ftString, 100);
    relogin(*b, "ivanov");
    const int existing = int(select(*b, "CLIENT").Value(0, "CLIENT_ID").toInt());
    // A card B opened before the change.
    auto open = record(*b, "CLIENT", existing);
    const Variant city = open->GetByField("CLIENT_CITY")->Value();
    const int clients = clientCount();

    dropField("CLIENT", "CLIENT_NOTE");

    expectSchemaChanged([&] { select(*b, "CLIENT"); }, "CLIENT_NOTE");
    expectSchemaChanged([&] { record(*b, "CLIENT", existing); }, "CLIENT_NOTE");

    // Saving the dropped field with another: nothing is written, the card
    // keeps what was typed.
    open->GetByField("CLIENT_CITY")->SetValue(Variant("Псков"));
    open->GetByField("CLIENT_NOTE")->SetValue(Variant("заметка"));
    expectSchemaChanged([&] { save(*b, *open); }, "CLIENT_NOTE");
    EXPECT_EQ(scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :ID", existing), city);
    EXPECT_EQ(open->GetByField("CLIENT_CITY")->Value(), Variant("Псков"));
    EXPECT_TRUE(open->Modified());

    auto fresh = record(*b, "CLIENT", 0);
    fresh->GetByField("CLIENT_NAME")->SetValue(Variant("Новый клиент"));
    fresh->GetByField("CLIENT_NOTE")->SetValue(Variant("заметка"));
    expectSchemaChanged([&] { save(*b, *fresh); }, "CLIENT_NOTE");
    EXPECT_EQ(clientCount(), clients);
    EXPECT_TRUE(fresh->New);

    // A save that does not name the column is no matter of the change.
    auto other = record(*b, "CLIENT", 0);
    other->GetByField("CLIENT_NAME")->SetValue(Variant("Без заметки"));
    EXPECT_NO_THROW(save(*b, *other));
    EXPECT_EQ(clientCount(), clients + 1);

    relogin(*b, "ivanov");
    const TRows now = select(*b, "CLIENT");
    EXPECT_FALSE(now.Fields.contains("CLIENT_NOTE"));
    EXPECT_EQ(int(now.Rows.size()), clients + 1);
    auto again = record(*b, "CLIENT", existing);
    again->GetByField("CLIENT_CITY")->SetValue(Variant("Псков"));
    EXPECT_NO_THROW(save(*b, *again));
    EXPECT_EQ(scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :ID", existing), Variant("Псков"));
}

// A drops an object's table that B's catalogue still has. While B's
// session has used the table, the engine refuses the drop and A's whole
// change is undone; once it has not, the drop goes through and B's reading
// stops with the clear message. After logging in again B has no such
// object and everything else works.
TEST_F(ModelChangeTest, DroppedTableIsRefusedClearly)
{
    addNoteObject();
    relogin(*b, "ivanov");
    auto note = record(*b, "NOTE", 0);
    note->GetByField("NOTE_TEXT")->SetValue(Variant("первая"));
    ASSERT_NO_THROW(save(*b, *note));
    EXPECT_EQ(select(*b, "NOTE").Rows.size(), 1u);

    try {
        dropNoteObject();
        ADD_FAILURE() << "the table was dropped while B's session had used it";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::ObjectInUse) << ExceptionFullText(e).toStdString();
    }
    EXPECT_EQ(scalar("select count(*) from OBJ where OBJ_TABLE = :T", "NOTE"), Variant(1));

    // A session that has not used the table since its login does not hold it.
    relogin(*b, "ivanov");
    ASSERT_NO_THROW(dropNoteObject());
    EXPECT_EQ(scalar("select count(*) from OBJ where OBJ_TABLE = :T", "NOTE"), Variant(0));

    expectSchemaChanged([&] { select(*b, "NOTE"); }, "NOTE");

    relogin(*b, "ivanov");
    EXPECT_THROW(b->ObjList->GetObjByTable("NOTE"), ExceptionPos);
    EXPECT_FALSE(select(*b, "CLIENT").Rows.empty());
}

}  // namespace

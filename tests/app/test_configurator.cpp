// An administrator's day in the configurator, on the real main window and a
// copy of the demo database: an object and its fields added through their
// cards and used at once in the object's data window, the object made
// hierarchical and back, a sum field over the deals' products, a field and
// the object deleted, a used field refused, logging in again; beside it a
// second session that logged in before all of it. After every step the
// catalogue rows agree with the schema, and the catalogue in memory equals a
// fresh load of the database.

#include "app/mainform.h"
#include "appfixture.h"
#include "catalogue/objlist.h"
#include "config/catcompare.h"
#include "config/schemacheck.h"
#include "db/dbguard.h"
#include "db/decimal.h"
#include "db/ibsql.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "sql/tsql.h"
#include "support/testdb.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/wincardfld.h"
#include "ui/config/wincardobj.h"
#include "ui/config/wintblfld.h"
#include "ui/config/wintblobj.h"
#include "ui/data/mdidata.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/data/winctrltreeobj.h"
#include "ui/data/windata.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/mdi.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <iostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The demo users' common password; the main login dialog types it and the second session passes
// it.
const QString kPassword = QStringLiteral("velmarix");
// The question shown before a record or field is deleted, answered through the script.
const QString kAskDelete = QStringLiteral("Удалить запись?");

// ---- the keyboard and the mouse ---------------------------------------------------

// Types TEXT into W key by key, any letters, as the keyboard does.
void typeText(QWidget *w, const QString &text)
{
    // Each character goes as an unknown key carrying its text, so Cyrillic letters reach the
    // widget whatever the keyboard layout.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces the whole text of an edit by typing: select all, then the keys.
void retype(QLineEdit *e, const QString &text)
{
    // Ctrl+A selects everything, so typed text replaces it; for an empty text the selection is
    // deleted, since typing nothing would leave it.
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        typeText(e, text);
}

void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }

// Parsed in the C locale, so "2.5" has a point whatever the desktop locale; a bad literal fails
// the test but still returns a value.
Variant dec(const char *text)
{
    Decimal d;
    EXPECT_TRUE(Decimal::tryParse(QString::fromLatin1(text), d, QLocale::c())) << text;
    return Variant(d);
}

// Presses a button of a table's tool bar with the mouse.
void press(TWinTbl &t, TBtnType type)
{
    // An ASSERT here leaves only this helper, so after a missing or disabled button the calling
    // test goes on and fails later.
    TWinToolBtn *b = t.WinToolBar->GetByBtnType(type);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Enabled()) << "button " << b->Btn->text().toStdString() << " disabled";
    // A window opened just now is laid out by the event loop.
    ASSERT_TRUE(WaitFor([b] { return b->Btn->isVisible(); }, 2000))
        << "button " << b->Btn->text().toStdString() << " hidden";
    click(b->Btn);
}

// Presses "ОК" of a card or picker with the mouse.
void pressOk(TWinBotBtns &b) { click(b.GetButton(TButtonType::Ok)); }

// ---- reading the database apart from the sessions -----------------------------------

// Every row of SQL as "a|b|c" (null as "null"), over a connection and a
// committed transaction of its own, so that no session's view is touched.
QStringList queryRows(const QString &dbPath, const QString &sql, const VariantList &params = {})
{
    // SYSDBA with UTF8, so Cyrillic names and captions come back as the sessions wrote them.
    TIBDatabase db;
    db.DatabaseName = dbPath;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.Open();
    TIBTransaction tr(&db);
    // Read committed with record versions reads the latest committed rows and commits at the end,
    // so the sessions' open transactions are neither seen nor held.
    tr.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    tr.StartTransaction();
    QStringList r;
    {
        TIBSQL q(&db, &tr);
        q.SetText(sql);
        // Values bind in the order the statement names its parameters; extra values or extra names
        // are left unbound.
        const QStringList names = q.ParamNames();
        for (int i = 0; i < params.size() && i < names.size(); ++i)
            q.SetParam(names[i], params[i]);
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            QStringList row;
            for (const Variant &v : q.Row())
                row << (v.isEmptyOrNull() ? QStringLiteral("null") : v.toString(QLocale::c()));
            r << row.join('|');
        }
        q.Close();
    }
    tr.Commit();
    db.Close();
    return r;
}

// ---- the catalogue ------------------------------------------------------------------

// The object of that table, or with that key, in a catalogue; null when none.
TObj *findObj(const TObjList &list, const QString &table)
{
    // Takes any catalogue, so the second session's list is searched as well as the main one.
    for (const auto &o : list)
        if (o->Table() == table)
            return o.get();
    return nullptr;
}
TObj *findObj(const TObjList &list, int id)
{
    for (const auto &o : list)
        if (o->Id() == id)
            return o.get();
    return nullptr;
}
// The field of O with that column; null when none.
TFld *findFld(const TObj *o, const QString &column)
{
    for (TFld *f : o->FldList)
        if (f->Field() == column)
            return f;
    return nullptr;
}

// ---- the tables and views on the screen -------------------------------------------

// The keys of every row of a table, sorted as text.
QStringList keys(TWinTbl &t)
{
    QStringList r;
    if (!t.IsOpen())
        return r;
    // Goes to the end first so that every row is fetched before Count is read.
    t.GotoEnd();
    for (int i = 0; i < t.Count(); ++i)
        r << t.Rows().Value(i, t.SelectSQL->PKSQLFldIndex).toString(QLocale::c());
    r.sort();
    return r;
}

void focus(TWinTbl &t, const Variant &key)
{
    // Asserts the focus really moved, so a key missing from the table stops this helper with a
    // failure.
    t.SetFocusRecId(int(key.toInt()));
    ASSERT_EQ(t.FocusedRecId(), key);
}

// The grid column showing AFld: its own, or for a link the first of the
// referenced object's template columns under it; -1 when none.
int columnOf(TWinTbl &t, const TFld *AFld)
{
    // Each column's tag is a tree node; walking up its parents finds the field that owns a nested
    // template column, so a link matches through the columns of its object.
    const auto &cols = t.vt->Model()->Columns();
    for (int c = 0; c < int(cols.size()); ++c) {
        auto *n = static_cast<const TTblTree *>(cols[size_t(c)].Tag);
        for (; n; n = n->Parent)
            if (n->Fld() == AFld)
                return c;
    }
    return -1;
}

// What the grid shows for AFld in the focused row.
QString shown(TWinTbl &t, const TFld *AFld)
{
    const int c = columnOf(t, AFld);
    const int row = t.FocusedIndex();
    if (c < 0 || row < 0)
        return QStringLiteral("<no cell>");
    return t.vt->Model()->data(t.vt->Model()->index(row, c), Qt::DisplayRole).toString();
}

QString nodeText(TTreeGrid *g, TGridNode *n, int column = 0)
{
    return g->Model()->data(g->Model()->indexOf(n, column), Qt::DisplayRole).toString();
}

// The node of a grid (any depth) showing TEXT in some column; null if none.
TGridNode *nodeShowing(TTreeGrid *g, const QString &text)
{
    // Depth first over the children, checking every column of a node before going into it; the
    // first match in that order is returned.
    std::function<TGridNode *(TGridNode *)> walk = [&](TGridNode *n) -> TGridNode * {
        for (const auto &ch : n->Children) {
            for (int c = 0; c < int(g->Columns().size()); ++c)
                if (nodeText(g, ch.get(), c) == text)
                    return ch.get();
            if (TGridNode *r = walk(ch.get()))
                return r;
        }
        return nullptr;
    };
    return walk(g->Root());
}

// The control of a card whose label reads CAPTION: a card makes each
// control's label right after the control, on the same parent.
QWidget *controlLabelled(QDialog &dlg, const QString &caption)
{
    // The first label with that caption that has a child before it on its parent decides; a label
    // first among its parent's children is skipped.
    for (QLabel *l : dlg.findChildren<QLabel *>()) {
        if (l->text() != caption || !l->parentWidget())
            continue;
        const QObjectList &sibs = l->parentWidget()->children();
        const qsizetype i = sibs.indexOf(l);
        if (i > 0)
            return qobject_cast<QWidget *>(sibs[i - 1]);
    }
    return nullptr;
}

QCheckBox *checkBoxCaptioned(QDialog &dlg, const QString &caption)
{
    for (QCheckBox *c : dlg.findChildren<QCheckBox *>())
        if (c->text() == caption)
            return c;
    return nullptr;
}

// In an open picker: the group showing GROUP (when the object has groups)
// and the row showing ROW are focused as the user clicks them, then "ОК"
// is pressed with the mouse.
int pickShown(QDialog &dlg, const QString &group, const QString &row)
{
    // Every ancestor up to the root is expanded before the group is focused, so a deep group can
    // be reached; the root itself is not expanded.
    if (!group.isEmpty()) {
        auto *groups = dlg.findChild<TTreeGrid *>(QStringLiteral("vtGrp"));
        EXPECT_NE(groups, nullptr);
        TGridNode *g = groups ? nodeShowing(groups, group) : nullptr;
        EXPECT_NE(g, nullptr) << group.toStdString();
        if (!g)
            return int(QDialog::Rejected);
        for (TGridNode *p = g->Parent; p && p != groups->Root(); p = p->Parent)
            groups->expand(groups->Model()->indexOf(p));
        groups->SetFocusedNode(g);
    }
    auto *table = dlg.findChild<TTblGrid *>(QStringLiteral("vt"));
    EXPECT_NE(table, nullptr);
    int r = -1;
    // Rows are scanned in order and every column of each; the first cell equal to ROW gives its
    // row and the search stops.
    for (int i = 0; table && r < 0 && i < table->RowCount(); ++i)
        for (int c = 0; c < int(table->Model()->Columns().size()); ++c)
            if (table->Model()->Text(i, c) == row) {
                r = i;
                break;
            }
    EXPECT_GE(r, 0) << row.toStdString();
    if (r < 0)
        return int(QDialog::Rejected);
    table->SetFocusedRow(r);
    // Every OK bottom button is clicked; the result is read afterwards, so an OK that did not
    // close the picker gives its current result.
    for (auto *b : dlg.findChildren<TWinBotBtn *>())
        if (b->ButtonType == TButtonType::Ok)
            click(b);
    return dlg.result();
}

// The read-only state of the controls the field card switches.
struct CardRules {
    bool sizeRO, linkRO, ownerRO;
};
CardRules rulesOf(TWinCard &card)
{
    // A missing control fails the test and counts as editable.
    auto ro = [&](const char *field) {
        TWinCtrlTree *c = card.WinAtr->GetWinCtrlTreeByField(QString::fromLatin1(field));
        EXPECT_NE(c, nullptr) << field;
        return c && c->ReadOnly();
    };
    // In order: the size, the link's object and the record owner box.
    return {ro("FLD_SIZE"), ro("OBJ_ID_V"), ro("FLD_ACC")};
}
bool operator==(const CardRules &a, const CardRules &b)
{
    return a.sizeRO == b.sizeRO && a.linkRO == b.linkRO && a.ownerRO == b.ownerRO;
}
// Lets gtest print the three states when a comparison of card rules fails.
void PrintTo(const CardRules &r, std::ostream *os)
{
    *os << "size " << (r.sizeRO ? "RO" : "editable") << ", link " << (r.linkRO ? "RO" : "editable") << ", owner "
        << (r.ownerRO ? "RO" : "editable");
}

// A field the administrator adds to "Склад" through the field card.
struct NewField {
    const char *capt;  // typed; none: the link's object names it
    TFldType type;
    bool typePicked;         // the type through its picker, else set on the control
    const char *badColumn;   // typed first and refused
    const char *column;      // typed; none: the system names it
    const char *size;        // typed into the size
    const char *ref;         // a link's object
    bool owner;              // "Владелец записи" ticked
    const char *schemaType;  // the column as the schema holds it
};

// Each test gets its own database copy and client ini file, shared by the main form and a second
// TDB session it opens itself.
class ConfiguratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath = FreshUserDatabase();
        iniPath = WriteClientIni(dbPath);
        // Developer mode and debug messages are global switches, cleared so the run does not
        // depend on what ran before.
        DevMode = false;
        ShowDebMsg = false;
    }

    void TearDown() override
    {
        // The second session is closed first, while DB still points at the main one; then the form
        // is deleted, and DB and MainForm must both be null once the deferred deletes have run.
        closeSecond();
        delete form.data();
        FlushDeletes();
        EXPECT_EQ(DB, nullptr);
        EXPECT_EQ(MainForm, nullptr);
        EXPECT_EQ(script.PendingModals(), 0);
        QFile::remove(dbPath);
        QFile::remove(iniPath);
    }

    // Logs in through the login dialog as the user types it.
    void answerLogin(const QString &login)
    {
        script.ExpectModal([login](QDialog &dlg) {
            auto *leLogin = dlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
            auto *lePass = dlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
            auto *btOk = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
            EXPECT_TRUE(leLogin && lePass && btOk);
            if (!(leLogin && lePass && btOk))
                return int(QDialog::Rejected);
            retype(leLogin, login);
            retype(lePass, kPassword);
            click(btOk);
            return dlg.result();
        });
    }

    void startAsAdmin()
    {
        answerLogin(QStringLiteral("admin"));
        form = new TMainForm;
        // DB exists once the form is built and before it is shown, so the ini file is set before
        // the login on show reads it.
        DB->IniFileName = iniPath;
        // The administrator works with the window maximised.
        form->resize(1600, 1000);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        ASSERT_TRUE(WaitFor([this] { return script.PendingModals() == 0; })) << "the login dialog did not open";
        ASSERT_TRUE(form->IsInited());
        // The main session is kept to check later that no step replaced DB.
        mainDb = DB;
    }

    // What disagrees after a step: the catalogue in memory against a fresh
    // load, and the catalogue rows against the schema.
    void expectInStep(const std::string &step)
    {
        SCOPED_TRACE("after: " + step);
        ASSERT_EQ(DB, mainDb);
        // A fresh list loads through the global DB, which is why DB is asserted to be the main
        // session first.
        TObjList fresh;
        fresh.Load();
        // Both lists must be empty: memory equals a fresh load, and every catalogue row matches
        // the schema. The step is counted even when an EXPECT fails; only the DB assertion stops
        // it.
        EXPECT_EQ(CatalogueDifferences(*DB->ObjList, fresh), QStringList{});
        EXPECT_EQ(CatalogueSchemaMismatches(*DB), QStringList{});
        ++stepsChecked;
    }

    // No error box since the last call; the boxes are forgotten.
    void expectNoBoxes()
    {
        QStringList texts;
        for (const ShownBox &b : script.boxes)
            texts << b.text;
        EXPECT_TRUE(texts.isEmpty()) << texts.join(QStringLiteral("\n")).toStdString();
        // Cleared so the next call reports only boxes shown after this one.
        script.boxes.clear();
    }

    TMDIConfig *config() const
    {
        // The first MDI window of configurator kind; null when none is open.
        for (int i = 0; MDIList && i < MDIList->Count(); ++i)
            if (auto *c = qobject_cast<TMDIConfig *>(MDIList->Item(i)))
                return c;
        return nullptr;
    }
    TMDIData *dataWindow(const TObj *o) const
    {
        // Matched by object pointer and data kind, so a window built on a replaced object is not
        // found.
        for (int i = 0; MDIList && i < MDIList->Count(); ++i)
            if (MDIList->Item(i)->MDIType == TMDIType::mtData && MDIList->Item(i)->Obj == o)
                return qobject_cast<TMDIData *>(MDIList->Item(i));
        return nullptr;
    }
    QStringList dataMenu() const
    {
        QStringList r;
        for (QAction *a : form->miData->actions())
            r << PlainCaption(a->text());
        return r;
    }
    QAction *dataItem(const QString &text) const
    {
        for (QAction *a : form->miData->actions())
            if (PlainCaption(a->text()) == text)
                return a;
        return nullptr;
    }
    // The "Данные" items the catalogue calls for.
    QStringList expectedDataMenu() const
    {
        QStringList r;
        // Meta objects have no item; reference books get the suffix; items come in catalogue
        // order, which the menu must match since the lists are compared whole.
        for (const auto &o : *DB->ObjList)
            if (!o->Meta())
                r << (o->Ref() ? o->Capt2() + QStringLiteral(" (Спр.)") : o->Capt2());
        return r;
    }
    // Opens the object's data window from its "Данные" item.
    TMDIData *openData(const QString &item, const TObj *o)
    {
        QAction *a = dataItem(item);
        EXPECT_NE(a, nullptr) << item.toStdString();
        if (!a)
            return nullptr;
        // The window is looked up after the trigger; null fails the test and is returned.
        a->trigger();
        TMDIData *d = dataWindow(o);
        EXPECT_NE(d, nullptr);
        return d;
    }

    // Columns of a table: "NAME DOMAIN-OR-TYPE [not null]".
    QStringList columns(const QString &table) const
    {
        // Columns come in position order. A column on a domain prints the domain; one on an
        // implicit RDB$ domain prints as varchar of its character length, so a text of 40 reads
        // "NAME varchar(40)"; a not-null flag adds " not null".
        return queryRows(dbPath,
                         "select trim(trim(RF.RDB$FIELD_NAME) || ' ' || trim(iif(RF.RDB$FIELD_SOURCE starting with "
                         "'RDB$', 'varchar(' || F.RDB$CHARACTER_LENGTH || ')', RF.RDB$FIELD_SOURCE)) || "
                         "iif(coalesce(RF.RDB$NULL_FLAG, 0) = 1, ' not null', '')) "
                         "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                         "where RF.RDB$RELATION_NAME = :T order by RF.RDB$FIELD_POSITION",
                         {table});
    }
    bool tableExists(const QString &table) const
    {
        // One matching relation gives the single row "1"; none gives "0".
        return queryRows(dbPath, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :T", {table})
               == QStringList{"1"};
    }
    QString one(const QString &sql, const VariantList &params = {}) const
    {
        const QStringList r = queryRows(dbPath, sql, params);
        // Anything but one row yields "<n rows>", so a mismatch shows the count instead of a
        // value.
        return r.size() == 1 ? r.front() : QStringLiteral("<%1 rows>").arg(r.size());
    }

    // ---- the second session ------------------------------------------------------

    // Points DB at the second session for the scope: the catalogue, the
    // statement builder and the records reach their session through it.
    struct InSecond {
        // DB is restored in the destructor, even when a step throws, so the main session is back
        // after any failure.
        explicit InSecond(ConfiguratorTest &t) : saved(DB) { DB = t.second.get(); }
        ~InSecond() { DB = saved; }
        TDB *saved;
    };

    void loginSecond(const QString &login)
    {
        InSecond in(*this);
        // Connect, Init, then Login, all with DB on the second session; a positive user key shows
        // the login took.
        second->Connect();
        second->Init();
        second->Login(login, kPassword);
        ASSERT_GT(second->CurrentUserId, 0);
    }
    void openSecond(const QString &login)
    {
        // A new TDB gets a catalogue installed and the same ini file, so it reaches the same
        // database as the main form.
        second = std::make_unique<TDB>();
        InstallCatalogue(*second);
        second->IniFileName = iniPath;
        loginSecond(login);
    }
    void reloginSecond(const QString &login)
    {
        {
            InSecond in(*this);
            // Deinit before Disconnect while DB points at the second session; the same login then
            // runs again and reads the catalogue afresh.
            second->Deinit();
            second->Disconnect();
        }
        loginSecond(login);
    }
    void closeSecond()
    {
        if (!second)
            return;
        {
            InSecond in(*this);
            // Inited and Connected are checked, so a session that stopped half way through its
            // login is still closed.
            if (second->Inited)
                second->Deinit();
            if (second->Connected)
                second->Disconnect();
        }
        second.reset();
    }

    // A record of the second session saved as its cards save: every field
    // its catalogue knows, one write transaction.
    int secondSaves(const QString &table, TObjLink *(*link)(TObjList &), const Variant &parent,
                    const std::vector<std::pair<const char *, Variant>> &values)
    {
        InSecond in(*this);
        TAtr r;
        r.SetObj(findObj(*second->ObjList, table));
        // Every attribute is marked as on a card, so every field the second catalogue knows is
        // posted, not just the listed ones.
        for (const auto &i : r)
            i->ForCard = true;
        // Defaults come from the link to the parent and the parent's key; a top-level record
        // passes no link and a null parent.
        r.SetDefaultValues(link ? link(*second->ObjList) : nullptr, parent);
        for (const auto &[field, value] : values)
            r.GetByField(QString::fromLatin1(field))->SetValue(value);
        TWriteTransaction tr(*second);
        r.Post();
        tr.Commit();
        return r.RecId();
    }
    int secondAddsDeal(const QString &num)
    {
        // The client and the currency come over the separate connection: the lowest client key and
        // the currency marked as base.
        return secondSaves(QStringLiteral("DEAL"), nullptr, Variant::null(),
                           {{"DEAL_NUM", num},
                            {"DEAL_DATE", QDate(2026, 3, 2)},
                            {"CLIENT_ID", Variant(one("select min(CLIENT_ID) from CLIENT").toInt())},
                            {"CURR_ID", Variant(one("select CURR_ID from CURR where CURR_BASE = 1").toInt())}});
    }
    int secondAddsProduct(int deal, const char *cnt, const char *price)
    {
        // The lambda finds the deal's link to DEALPROD in the second catalogue, so the product is
        // made under the deal given as parent.
        return secondSaves(
            QStringLiteral("DEALPROD"),
            [](TObjList &l) { return l.GetObjByTable(QStringLiteral("DEAL"))->ChildList.GetByChiObjTable("DEALPROD"); },
            deal,
            {{"PROD_ID", Variant(one("select min(PROD_ID) from PROD").toInt())},
             {"DEALPROD_CNT", dec(cnt)},
             {"DEALPROD_PRICE", dec(price)}});
    }
    // The rows of an object through the second session's statement builder,
    // with every stored field its catalogue knows, as its windows select.
    QStringList secondSelects(const QString &table)
    {
        InSecond in(*this);
        // Virtual fields are skipped, so only stored columns are selected, as the second catalogue
        // knew them at its last login.
        TObj *o = findObj(*second->ObjList, table);
        TSQL sql;
        sql.SetObj(o);
        for (TFld *f : o->FldList)
            if (!f->Virt())
                sql.AddFld(f);
        std::unique_ptr<TIBSQL> q(second->CreateIBSQLS());
        q->SetText(sql.GetSelectSQL());
        sql.SetParams(*q);
        // The guard holds the cursor through the loop; rows print as queryRows prints them.
        TCursorGuard open(*q);
        QStringList r;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QStringList row;
            for (const Variant &v : q->Row())
                row << (v.isEmptyOrNull() ? QStringLiteral("null") : v.toString(QLocale::c()));
            r << row.join('|');
        }
        return r;
    }

    DialogScript script;
    QPointer<TMainForm> form;
    TDB *mainDb = nullptr;
    std::unique_ptr<TDB> second;
    QString dbPath;
    QString iniPath;
    int stepsChecked = 0;
    QString badColumnText, usedFieldText;  // the refusals, for the log
};

TEST_F(ConfiguratorTest, AnAdministratorsDay)
{
    startAsAdmin();
    // Another user is at work since the morning, with the catalogue of then.
    openSecond(QStringLiteral("petrova"));
    // The clients read now through the second session are the baseline; later reads through it
    // must return the same rows despite the catalogue changes.
    const QStringList secondClients = secondSelects(QStringLiteral("CLIENT"));
    ASSERT_FALSE(secondClients.isEmpty());
    expectInStep("login");

    // ---- 1. The configurator from the menu lists the objects. --------------------
    ASSERT_TRUE(form->miSetup->menuAction()->isVisible());
    form->miConf->trigger();
    expectNoBoxes();
    TMDIConfig *c = config();
    ASSERT_NE(c, nullptr);
    c->GetForm()->showMaximized();
    // At its first width the objects' tool bar keeps "Удалить" behind its
    // extension button; the administrator drags the splitter wider.
    c->SP->setSizes({420, 1100});
    TWinTblObj &objs = *c->WinTblObj;
    TWinTblFld &flds = *c->WinTblFld;
    QStringList objIds = queryRows(dbPath, "select OBJ_ID from OBJ");
    objIds.sort();
    // The objects table must list exactly the OBJ rows, compared as sorted key text.
    EXPECT_EQ(keys(objs), objIds);
    {
        QStringList captions;
        for (int i = 0; i < objs.Count(); ++i)
            captions << objs.CellText(i, 0);
        for (const char *capt : {"Сделки", "Товары", "Клиенты", "Объекты"})
            EXPECT_TRUE(captions.contains(QString::fromUtf8(capt))) << capt;
    }
    expectInStep("1 configurator opened");

    // ---- 2. A new reference book "Склад" through the object card. ----------------
    script.ExpectModal([&](QDialog &dlg) {
        TWinCardObj *card = objs.ActiveCard;
        EXPECT_NE(card, nullptr);
        if (!card)
            return int(QDialog::Rejected);
        EXPECT_EQ(&dlg, card->Form);
        TWinCtrlTree *capt = card->WinAtr->GetWinCtrlTreeByField("OBJ_CAPT");
        TWinCtrlTree *capt2 = card->WinAtr->GetWinCtrlTreeByField("OBJ_CAPT2");
        TWinCtrlTree *ref = card->WinAtr->GetWinCtrlTreeByField("OBJ_REF");
        TWinCtrlTree *tree = card->WinAtr->GetWinCtrlTreeByField("OBJ_HASTREE");
        TWinCtrlTree *table = card->WinAtr->GetWinCtrlTreeByField("OBJ_TABLE");
        EXPECT_TRUE(capt && capt2 && ref && tree && table);
        if (!(capt && capt2 && ref && tree && table))
            return int(QDialog::Rejected);
        // Not a reference book yet: no hierarchy; the table may be named.
        EXPECT_TRUE(tree->ReadOnly());
        EXPECT_FALSE(table->ReadOnly());
        click(capt->Edit);
        typeText(capt->Edit, QStringLiteral("Склад"));
        click(capt2->Edit);
        typeText(capt2->Edit, QStringLiteral("Склады"));
        // Ticking the reference-book box is what unlocks the hierarchy box; the value checks show
        // the typing reached the record and not only the edits.
        click(ref->WinControl);
        EXPECT_EQ(static_cast<QCheckBox *>(ref->WinControl)->checkState(), Qt::Checked);
        EXPECT_FALSE(tree->ReadOnly()) << "a reference book may be hierarchical";
        EXPECT_EQ(card->WinAtr->Atr->GetByField("OBJ_CAPT")->Value(), Variant("Склад"));
        EXPECT_EQ(card->WinAtr->Atr->GetByField("OBJ_CAPT2")->Value(), Variant("Склады"));
        pressOk(*card->WinBotBtns);
        return dlg.result();
    });
    // The press opens the card and the queued step drives it; afterwards no step may remain, no
    // box may have shown and the card is released.
    press(objs, TBtnType::Add);
    EXPECT_EQ(script.PendingModals(), 0);
    expectNoBoxes();
    EXPECT_EQ(objs.ActiveCard, nullptr);
    TObj *stock = objs.CurrentObj;
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->Capt(), "Склад");
    EXPECT_EQ(stock->Capt2(), "Склады");
    EXPECT_TRUE(stock->Ref());
    EXPECT_FALSE(stock->HasTree());
    EXPECT_EQ(DB->ObjList->GetObjByTable(stock->Table()), stock);
    const QString table = stock->Table();
    const QString key = stock->PKFld->Field();
    // A new table is named TBL plus the object's key and starts with only its key column, on the
    // PK domain and not null.
    EXPECT_EQ(table, QStringLiteral("TBL%1").arg(stock->Id()));
    EXPECT_EQ(columns(table), QStringList{key + " PK not null"});
    objIds = queryRows(dbPath, "select OBJ_ID from OBJ");
    objIds.sort();
    EXPECT_EQ(keys(objs), objIds);
    EXPECT_TRUE(objIds.contains(QString::number(stock->Id())));
    focus(objs, stock->Id());
    // At once in "Данные", and its data window opens from there.
    const QString stockItem = QStringLiteral("Склады (Спр.)");
    // The data menu follows the catalogue at once, so the new book is there without reloading.
    EXPECT_EQ(dataMenu(), expectedDataMenu());
    EXPECT_TRUE(dataMenu().contains(stockItem));
    TMDIData *data = openData(stockItem, stock);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetForm()->windowTitle(), "Склады");
    EXPECT_TRUE(data->WinData()->WinTbl->IsOpen());
    EXPECT_EQ(data->WinData()->WinTbl->Count(), 0);
    EXPECT_EQ(data->WinData()->WinTreeGrp, nullptr);
    expectNoBoxes();
    expectInStep("2 object added");

    // ---- 3. Its fields through the field card, the data window left open. --------
    c->pcConf->setCurrentIndex(0);
    focus(objs, stock->Id());
    EXPECT_EQ(flds.ParentObj, stock);
    EXPECT_EQ(keys(flds), QStringList{QString::number(stock->PKFld->Id())});
    // One card per row: a text with a picked type and a typed size, an integer whose first column
    // name is refused, three numbers, a boolean and a date on their domains, a link to the goods,
    // and a link to the users ticked as record owner.
    const std::vector<NewField> fields = {
        {"Название", ftString, true, nullptr, nullptr, "40", nullptr, false, "varchar(40)"},
        {"Комнат", ftInt, false, "1X", "ROOMS", nullptr, nullptr, false, "INTEG not null"},
        {"Аренда", ftNum182, false, nullptr, "RENT", nullptr, nullptr, false, "NUM182 not null"},
        {"Площадь", ftNum183, false, nullptr, "AREA", nullptr, nullptr, false, "NUM183 not null"},
        {"Ставка", ftNum184, false, nullptr, "RATE", nullptr, nullptr, false, "NUM184 not null"},
        {"Открыт", ftBoolean, false, nullptr, "IS_OPEN", nullptr, nullptr, false, "BOOL not null"},
        {"Открыт с", ftDate, false, nullptr, "OPENED", nullptr, nullptr, false, "DATEONLY"},
        {nullptr, ftFK, true, nullptr, "PROD_ID", nullptr, "PROD", false, "FK"},
        {nullptr, ftFK, false, nullptr, "USR_ID", nullptr, "USR", true, "FK"},
    };
    std::vector<TFld *> added;
    QStringList expectedColumns{key + " PK not null"};
    for (const NewField &nf : fields) {
        const QString what = nf.capt ? QString::fromUtf8(nf.capt) : QString::fromLatin1(nf.ref);
        SCOPED_TRACE(what.toStdString());
        // ref is null except for the two links; typeCode is the type as the catalogue stores it.
        TObj *ref = nf.ref ? DB->ObjList->GetObjByTable(QString::fromLatin1(nf.ref)) : nullptr;
        const Variant typeCode = DB->FldTypeToCode(nf.type);
        const int fieldsBefore = stock->FldList.Count();
        // True from the start when no refusal is planned; otherwise it turns true only when the
        // refusal box appears as expected inside the card.
        bool refusedAsExpected = !nf.badColumn;
        script.ExpectModal([&](QDialog &dlg) {
            TWinCardFld *card = flds.ActiveCard;
            EXPECT_NE(card, nullptr);
            if (!card)
                return int(QDialog::Rejected);
            auto *atr = static_cast<TWinAtrFld *>(card->WinAtr.get());
            TWinCtrlTree *type = atr->WinCtrlTreeFldType;
            EXPECT_TRUE(type && atr->WinCtrlTreeObj && atr->WinCtrlTreeFldSize);
            if (!(type && atr->WinCtrlTreeObj && atr->WinCtrlTreeFldSize))
                return int(QDialog::Rejected);
            // No type yet: nothing of a size, a link or an owner.
            EXPECT_EQ(rulesOf(*card), (CardRules{true, true, true}));
            // Only the owner row walks through the types: the size opens for text alone, its text
            // is "0" for an integer and empty for text, the link opens for a link and stays open
            // once the goods are chosen, and the owner box stays locked through it all.
            if (nf.owner) {
                // The card follows the type as it changes.
                type->SetValue(DB->FldTypeToCode(ftInt));
                EXPECT_EQ(rulesOf(*card), (CardRules{true, true, true})) << "an integer";
                EXPECT_EQ(atr->WinCtrlTreeFldSize->Edit->text(), "0");
                type->SetValue(DB->FldTypeToCode(ftString));
                EXPECT_EQ(rulesOf(*card), (CardRules{false, true, true})) << "a text";
                EXPECT_EQ(atr->WinCtrlTreeFldSize->Edit->text(), "");
                type->SetValue(DB->FldTypeToCode(ftNum182));
                EXPECT_EQ(rulesOf(*card), (CardRules{true, true, true})) << "a number";
                type->SetValue(DB->FldTypeToCode(ftFK));
                EXPECT_EQ(rulesOf(*card), (CardRules{true, false, true})) << "a link to nothing yet";
                atr->WinCtrlTreeObj->SetValue(DB->ObjList->GetObjByTable("PROD")->Id());
                EXPECT_EQ(rulesOf(*card), (CardRules{true, false, true})) << "a link to the goods";
                EXPECT_EQ(atr->WinCtrlTreeObj->Edit->text(), DB->ObjList->GetObjByTable("PROD")->Capt2());
            }
            if (nf.typePicked) {
                // The type's picker lists the field types; the row is
                // focused and "ОК" pressed.
                script.ExpectModal([&](QDialog &picker) {
                    auto *t = static_cast<TWinCtrlTreeObj *>(type);
                    EXPECT_NE(t->WinSelVal, nullptr);
                    if (!t->WinSelVal)
                        return int(QDialog::Rejected);
                    EXPECT_EQ(&picker, t->WinSelVal->Form);
                    EXPECT_EQ(t->WinSelVal->FObj, DB->ObjList->GetObjByTable("FLDTYPE"));
                    return pickShown(picker, QString(), DB->FldTypeToCapt(nf.type));
                });
                // The picker's step was queued inside the card's step; the card's own step left
                // the queue before running, so this one is next when the button opens the picker.
                click(type->Button);
                EXPECT_EQ(script.PendingModals(), 0);
            } else {
                type->SetValue(typeCode);
            }
            EXPECT_EQ(atr->Atr->GetByField("FLDTYPE_ID")->Value(), typeCode);
            EXPECT_EQ(type->Edit->text(), DB->FldTypeToCapt(nf.type));
            const bool sized = nf.type == ftString;
            // Only text has a size, only a link takes an object, and the owner box stays locked
            // until the link's object is set.
            EXPECT_EQ(rulesOf(*card), (CardRules{!sized, nf.type != ftFK, true}));
            if (ref) {
                atr->WinCtrlTreeObj->SetValue(ref->Id());
                EXPECT_EQ(atr->WinCtrlTreeObj->Edit->text(), ref->Capt2());
                // The link takes its object's caption.
                EXPECT_EQ(card->WinAtr->GetWinCtrlTreeByField("FLD_CAPT")->Edit->text(), ref->Capt());
                // The owner box opens only for a link to the users' table; the link to the goods
                // keeps it locked.
                EXPECT_EQ(rulesOf(*card), (CardRules{true, false, ref->Table() != "USR"}));
            }
            if (nf.owner) {
                TWinCtrlTree *owner = card->WinAtr->GetWinCtrlTreeByField("FLD_ACC");
                click(owner->WinControl);
                EXPECT_EQ(atr->Atr->GetByField("FLD_ACC")->Value(), Variant(true));
            }
            if (nf.capt) {
                QLineEdit *e = card->WinAtr->GetWinCtrlTreeByField("FLD_CAPT")->Edit;
                click(e);
                typeText(e, QString::fromUtf8(nf.capt));
            }
            if (nf.size) {
                click(atr->WinCtrlTreeFldSize->Edit);
                typeText(atr->WinCtrlTreeFldSize->Edit, QString::fromLatin1(nf.size));
            }
            TWinCtrlTree *column = card->WinAtr->GetWinCtrlTreeByField("FLD_FIELD");
            if (nf.badColumn) {
                // A column name the engine cannot take: refused at its
                // control, before anything is written.
                const QStringList rowsBefore =
                    queryRows(dbPath, "select FLD_ID from FLD where OBJ_ID = :O", {stock->Id()});
                click(column->Edit);
                typeText(column->Edit, QString::fromLatin1(nf.badColumn));
                const size_t boxesBefore = script.boxes.size();
                pressOk(*card->WinBotBtns);
                // OK with the bad name keeps the card open and shows one critical box owned by the
                // card; no FLD row, column or catalogue field appears.
                EXPECT_TRUE(dlg.isVisible()) << "the card stays open";
                EXPECT_EQ(script.boxes.size(), boxesBefore + 1);
                if (script.boxes.size() == boxesBefore + 1) {
                    const ShownBox &b = script.boxes.back();
                    badColumnText = b.text;
                    EXPECT_EQ(b.title, "Ошибка");
                    EXPECT_EQ(b.icon, QMessageBox::Critical);
                    EXPECT_TRUE(b.text.contains(QString::fromLatin1(nf.badColumn))) << b.text.toStdString();
                    EXPECT_EQ(b.owner.data(), &dlg);
                    refusedAsExpected = true;
                }
                script.boxes.clear();
                EXPECT_EQ(dlg.focusWidget(), column->Edit) << "the refused control has the focus";
                EXPECT_TRUE(card->WinAtr->Atr->New);
                EXPECT_EQ(queryRows(dbPath, "select FLD_ID from FLD where OBJ_ID = :O", {stock->Id()}), rowsBefore);
                EXPECT_EQ(columns(table), expectedColumns);
                EXPECT_EQ(stock->FldList.Count(), fieldsBefore);
                // Checked with the card still open, so the catalogue must already agree with the
                // database while the refusal is on screen.
                expectInStep("3 column refused");
                // Cleared so the valid name is not typed after the refused one.
                retype(column->Edit, QString());
            }
            if (nf.column) {
                click(column->Edit);
                typeText(column->Edit, QString::fromLatin1(nf.column));
            }
            // This OK must close the card, and the card's result is the step's.
            pressOk(*card->WinBotBtns);
            EXPECT_FALSE(dlg.isVisible());
            return dlg.result();
        });
        press(flds, TBtnType::Add);
        EXPECT_EQ(script.PendingModals(), 0);
        expectNoBoxes();
        EXPECT_TRUE(refusedAsExpected);
        EXPECT_EQ(flds.ActiveCard, nullptr);
        // The new field is focused; its column is FLD plus its key when none was typed, and a link
        // takes its object's caption.
        TFld *f = flds.CurrentFld;
        ASSERT_NE(f, nullptr) << "the new field is focused";
        EXPECT_EQ(stock->FldList.Count(), fieldsBefore + 1);
        EXPECT_EQ(f->Obj(), stock);
        EXPECT_EQ(f->FldType(), nf.type);
        EXPECT_EQ(f->Capt(), nf.capt ? QString::fromUtf8(nf.capt) : ref->Capt());
        EXPECT_EQ(f->Field(), nf.column ? QString::fromLatin1(nf.column) : QStringLiteral("FLD%1").arg(f->Id()));
        EXPECT_EQ(f->FKObj(), ref);
        EXPECT_EQ(f->Acc(), nf.owner);
        if (ref) {
            // A link field adds a parent link to the object whose parent is the linked object,
            // listed among that object's children under the same key.
            TObjLink *l = stock->ParentList.GetByFld(f);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->ParentObj(), ref);
            EXPECT_EQ(ref->ChildList.GetById(l->Id()), l);
        }
        // Each field adds one column at the end of the table, of the schema type given in its row.
        expectedColumns << f->Field() + " " + QString::fromLatin1(nf.schemaType);
        EXPECT_EQ(columns(table), expectedColumns);
        QStringList fldIds = queryRows(dbPath, "select FLD_ID from FLD where OBJ_ID = :O", {stock->Id()});
        fldIds.sort();
        EXPECT_EQ(keys(flds), fldIds);
        added.push_back(f);
        expectInStep("3 field " + what.toStdString());
    }
    ASSERT_EQ(added.size(), fields.size());
    TFld *fName = added[0], *fRooms = added[1], *fRent = added[2], *fArea = added[3], *fRate = added[4],
         *fOpen = added[5], *fSince = added[6], *fProd = added[7], *fUsr = added[8];
    // The window opened before the fields was built on the object without
    // them: each change closed it.
    EXPECT_EQ(dataWindow(stock), nullptr);
    expectNoBoxes();

    // ---- 4. A row of "Склад" through its data window's card. ----------------------
    // Opened anew from "Данные", the window has the new columns.
    data = openData(stockItem, stock);
    ASSERT_NE(data, nullptr);
    TWinTbl &rows = *data->WinData()->WinTbl;
    // The window opened after the fields has a grid column for each of them, links through their
    // objects' template columns.
    for (TFld *f : added) {
        SCOPED_TRACE(f->Field().toStdString());
        EXPECT_TRUE(rows.ColExist(f));
        EXPECT_GE(columnOf(rows, f), 0);
    }
    const QString prodName = QStringLiteral("Ноутбук «Восход 14»");
    const QString usrName = one("select USR_NAME from USR where USR_LOGIN = 'admin'");
    const QString usrGroup = one("select G.USRGRP_NAME from USR U join USRGRP G on G.USRGRP_ID = U.USRGRP_ID "
                                 "where U.USR_LOGIN = 'admin'");
    script.ExpectModal([&](QDialog &dlg) {
        auto edit = [&](TFld *f) -> QLineEdit * {
            auto *e = qobject_cast<QLineEdit *>(controlLabelled(dlg, f->Capt()));
            EXPECT_NE(e, nullptr) << f->Capt().toStdString();
            return e;
        };
        // Typed with a point; the grid later shows these numbers with the locale's comma.
        for (const auto &[f, text] : std::vector<std::pair<TFld *, QString>>{{fName, QStringLiteral("Главный")},
                                                                             {fRooms, QStringLiteral("3")},
                                                                             {fRent, QStringLiteral("1234.56")},
                                                                             {fArea, QStringLiteral("80.125")},
                                                                             {fRate, QStringLiteral("0.0425")}})
            if (QLineEdit *e = edit(f)) {
                click(e);
                retype(e, text);
            }
        // The boolean starts unticked on a new record; one click makes it true.
        if (QCheckBox *open = checkBoxCaptioned(dlg, fOpen->Capt())) {
            EXPECT_EQ(open->checkState(), Qt::Unchecked);
            click(open);
        } else {
            ADD_FAILURE() << "no check box " << fOpen->Capt().toStdString();
        }
        if (QWidget *since = controlLabelled(dlg, fSince->Capt())) {
            // The date control pairs a "set" box with a date edit; the box is ticked, then the
            // date typed.
            auto *set = since->findChild<QCheckBox *>(QStringLiteral("set"));
            auto *text = since->findChild<QLineEdit *>(QStringLiteral("date"));
            EXPECT_TRUE(set && text);
            if (set && text) {
                click(set);
                click(text);
                retype(text, QStringLiteral("01.03.2026"));
            }
        } else {
            ADD_FAILURE() << "no date control " << fSince->Capt().toStdString();
        }
        // The links through their pickers: the group, the row, "ОК".
        for (const auto &[f, group, row] : std::vector<std::tuple<TFld *, QString, QString>>{
                 {fProd, QStringLiteral("Ноутбуки"), prodName}, {fUsr, usrGroup, usrName}}) {
            QWidget *box = controlLabelled(dlg, f->Capt());
            auto *pick = box ? box->findChild<QToolButton *>() : nullptr;
            EXPECT_NE(pick, nullptr) << f->Capt().toStdString();
            if (!pick)
                continue;
            // Each picker's step is queued just before its button is pressed, so the two pickers
            // take their own steps in turn.
            script.ExpectModal([group, row](QDialog &picker) { return pickShown(picker, group, row); });
            click(pick);
            EXPECT_EQ(script.PendingModals(), 0);
            // After the pick the link's edit shows the chosen row's text.
            EXPECT_EQ(box->findChild<QLineEdit *>()->text(), row);
        }
        for (auto *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                click(b);
        return dlg.result();
    });
    press(rows, TBtnType::Add);
    EXPECT_EQ(script.PendingModals(), 0);
    expectNoBoxes();
    // One row in the new table; its key is kept to follow it through the hierarchy change.
    ASSERT_EQ(rows.Count(), 1);
    const Variant rowId = rows.FocusedRecId();
    ASSERT_FALSE(rowId.isEmptyOrNull());
    struct Cell {
        TFld *fld;
        QString text;
    };
    // Money shows in groups of three, by the locale's separator.
    const QString rent = "1" + QLocale().groupSeparator() + "234,56";
    // Example: the rent 1234.56 shows as "1", the group separator and "234,56"; the boolean shows
    // "да"; links show the linked row's name.
    const std::vector<Cell> addedCells = {
        {fName, "Главный"}, {fRooms, "3"},          {fRent, rent},     {fArea, "80,125"}, {fRate, "0,0425"},
        {fOpen, "да"},      {fSince, "01.03.2026"}, {fProd, prodName}, {fUsr, usrName},
    };
    for (const Cell &cell : addedCells)
        EXPECT_EQ(shown(rows, cell.fld), cell.text) << cell.fld->Field().toStdString();
    // The date is cast to text and reads 2026-03-01; links are read through to their names, so one
    // row checks all nine stored values.
    const QString selectRow = QStringLiteral("select %1, %2, %3, %4, %5, %6, cast(%7 as varchar(10)), (select "
                                             "PROD_NAME from PROD P where P.PROD_ID = T.%8), "
                                             "(select USR_NAME from USR U where U.USR_ID = T.%9) from %10 T")
                                  .arg(fName->Field(), fRooms->Field(), fRent->Field(), fArea->Field(), fRate->Field(),
                                       fOpen->Field(), fSince->Field(), fProd->Field(), fUsr->Field())
                                  .arg(table);
    EXPECT_EQ(queryRows(dbPath, selectRow),
              QStringList{"Главный|3|1234.56|80.125|0.0425|1|2026-03-01|" + prodName + "|" + usrName});
    // Changed through the card opened with F2 and read back.
    script.ExpectModal([&](QDialog &dlg) {
        auto *name = qobject_cast<QLineEdit *>(controlLabelled(dlg, fName->Capt()));
        auto *rooms = qobject_cast<QLineEdit *>(controlLabelled(dlg, fRooms->Capt()));
        EXPECT_TRUE(name && rooms);
        if (!(name && rooms))
            return int(QDialog::Rejected);
        EXPECT_EQ(name->text(), "Главный");
        EXPECT_EQ(rooms->text(), "3");
        click(name);
        retype(name, QStringLiteral("Северный"));
        click(rooms);
        retype(rooms, QStringLiteral("5"));
        if (QCheckBox *open = checkBoxCaptioned(dlg, fOpen->Capt()))
            click(open);
        for (auto *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                click(b);
        return dlg.result();
    });
    // F2 on the grid opens the card of the focused row for editing.
    QTest::keyClick(rows.vt, Qt::Key_F2);
    EXPECT_EQ(script.PendingModals(), 0);
    expectNoBoxes();
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.FocusedRecId(), rowId);
    EXPECT_EQ(shown(rows, fName), "Северный");
    EXPECT_EQ(shown(rows, fRooms), "5");
    // Unticking makes the boolean false, which the grid shows as an empty cell while the database
    // holds 0.
    EXPECT_EQ(shown(rows, fOpen), "");
    EXPECT_EQ(shown(rows, fRent), rent);
    EXPECT_EQ(shown(rows, fProd), prodName);
    EXPECT_EQ(queryRows(dbPath, selectRow),
              QStringList{"Северный|5|1234.56|80.125|0.0425|0|2026-03-01|" + prodName + "|" + usrName});
    // Read again, the table shows the same.
    rows.BtnReopenClick();
    // After the reopen the cells come from the database, not from the card; the row is focused
    // again before any is read.
    ASSERT_EQ(rows.Count(), 1);
    rows.vt->SetFocusedRow(0);
    for (const Cell &cell : addedCells) {
        if (cell.fld == fName || cell.fld == fRooms || cell.fld == fOpen)
            continue;
        EXPECT_EQ(shown(rows, cell.fld), cell.text) << cell.fld->Field().toStdString();
    }
    EXPECT_EQ(shown(rows, fName), "Северный");
    expectInStep("4 row added and changed");

    // ---- 5. "Склад" hierarchical and back, through its object card. --------------
    auto editStock = [&](bool treeOn) {
        focus(objs, stock->Id());
        script.ExpectModal([&](QDialog &dlg) {
            TWinCardObj *card = objs.ActiveCard;
            EXPECT_NE(card, nullptr);
            if (!card)
                return int(QDialog::Rejected);
            TWinCtrlTree *tree = card->WinAtr->GetWinCtrlTreeByField("OBJ_HASTREE");
            EXPECT_TRUE(card->WinAtr->GetWinCtrlTreeByField("OBJ_TABLE")->ReadOnly()) << "a saved table keeps its name";
            EXPECT_FALSE(tree->ReadOnly());
            auto *box = static_cast<QCheckBox *>(tree->WinControl);
            EXPECT_EQ(box->checkState(), treeOn ? Qt::Unchecked : Qt::Checked);
            click(box);
            EXPECT_EQ(box->checkState(), treeOn ? Qt::Checked : Qt::Unchecked);
            pressOk(*card->WinBotBtns);
            return dlg.result();
        });
        press(objs, TBtnType::Edit);
        EXPECT_EQ(script.PendingModals(), 0);
        expectNoBoxes();
    };
    // editStock ticks or unticks the hierarchy box; the state checked before the click is the
    // opposite of the argument.
    editStock(true);
    ASSERT_TRUE(stock->HasTree());
    // Hierarchy on makes a group object with its own table, one root row (key 1, bounds 1 and 2)
    // and a link column at the end of the stock table, set to the root for the existing row.
    TObjLink *treeLink = stock->GetObjTreeLink();
    ASSERT_NE(treeLink, nullptr);
    TObj *groups = treeLink->ParentObj();
    const QString groupTable = groups->Table();
    const QString groupColumn = treeLink->ChildFld()->Field();
    EXPECT_TRUE(tableExists(groupTable));
    EXPECT_EQ(queryRows(dbPath, QStringLiteral("select %1, %2, %3, %4 from %5")
                                    .arg(groups->PKFld->Field(), groups->GetFldBySId("Lft")->Field(),
                                         groups->GetFldBySId("Rgt")->Field(), groups->GetFldBySId("Name")->Field(),
                                         groupTable)),
              QStringList{"1|1|2|Корень"});
    EXPECT_EQ(queryRows(dbPath, QStringLiteral("select %1 from %2").arg(groupColumn, table)), QStringList{"1"});
    EXPECT_EQ(columns(table).last(), groupColumn + " FK");
    EXPECT_EQ(dataMenu(), expectedDataMenu());
    expectInStep("5 hierarchy on");
    // The window on the object without groups went with the change; opened
    // anew it shows the group tree.
    EXPECT_EQ(dataWindow(stock), nullptr);
    data = openData(stockItem, stock);
    ASSERT_NE(data, nullptr);
    {
        TWinTreeGrp *tree = data->WinData()->WinTreeGrp.get();
        ASSERT_NE(tree, nullptr);
        // One root node, focused on key 1, and the existing row listed under it.
        ASSERT_EQ(tree->vt->TopCount(), 1);
        EXPECT_EQ(nodeText(tree->vt, tree->vt->TopNode(0)), "Корень");
        EXPECT_EQ(tree->RecId(), Variant(1));
        EXPECT_EQ(keys(*data->WinData()->WinTbl), QStringList{rowId.toString(QLocale::c())});
    }
    expectNoBoxes();
    // A guarded pointer tells whether switching the hierarchy off destroyed the window.
    QPointer<QMdiSubWindow> dataForm = data->GetForm();
    editStock(false);
    EXPECT_TRUE(dataForm.isNull()) << "the window on the dropped groups is closed";
    EXPECT_EQ(dataWindow(stock), nullptr);
    // Off again, the link field, the group object and its table are gone, the columns are back to
    // the list before the hierarchy, and the row survives.
    EXPECT_FALSE(stock->HasTree());
    EXPECT_EQ(findFld(stock, groupColumn), nullptr);
    EXPECT_EQ(findObj(*DB->ObjList, groupTable), nullptr);
    EXPECT_FALSE(tableExists(groupTable));
    EXPECT_EQ(columns(table), expectedColumns);
    EXPECT_EQ(queryRows(dbPath, QStringLiteral("select %1 from %2").arg(key, table)),
              QStringList{rowId.toString(QLocale::c())});
    expectInStep("5 hierarchy off");
    data = openData(stockItem, stock);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->WinData()->WinTreeGrp, nullptr);
    EXPECT_EQ(data->WinData()->WinTbl->Count(), 1);
    expectNoBoxes();

    // ---- 6. A sum over the deals' products, added on "Сделки". -------------------
    // The other user's deals, saved with the catalogue of the morning.
    const int deals = one("select count(*) from DEAL").toInt();
    // Posted through the second session, whose catalogue predates the sum field; three deals, with
    // products on the first two only.
    const int deal1 = secondAddsDeal(QStringLiteral("С-1"));
    const int deal2 = secondAddsDeal(QStringLiteral("С-2"));
    const int deal3 = secondAddsDeal(QStringLiteral("С-3"));
    // Worked figures: deal 1 gets counts 2.5 and 4, sum 6.5; deal 2 gets 1.125; deal 3 none, sum
    // 0.
    secondAddsProduct(deal1, "2.5", "100");
    secondAddsProduct(deal1, "4", "10");
    secondAddsProduct(deal2, "1.125", "7");
    expectInStep("6 the other user's deals");
    TObj *deal = DB->ObjList->GetObjByTable("DEAL");
    TObj *dealProd = DB->ObjList->GetObjByTable("DEALPROD");
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    TFld *count = dealProd->GetFldByField("DEALPROD_CNT");
    focus(objs, deal->Id());
    // The fields page of the deal, as in step 3.
    c->pcConf->setCurrentIndex(0);
    EXPECT_EQ(flds.ParentObj, deal);
    script.ExpectModal([&](QDialog &dlg) {
        TWinCardFld *card = flds.ActiveCard;
        EXPECT_NE(card, nullptr);
        if (!card)
            return int(QDialog::Rejected);
        auto *atr = static_cast<TWinAtrFld *>(card->WinAtr.get());
        EXPECT_TRUE(atr->WinCtrlTreeAgrLink && atr->WinCtrlTreeAgrField);
        if (!(atr->WinCtrlTreeAgrLink && atr->WinCtrlTreeAgrField))
            return int(QDialog::Rejected);
        EXPECT_TRUE(atr->WinCtrlTreeAgrLink->ReadOnly()) << "no sum without a type";
        atr->WinCtrlTreeFldType->SetValue(DB->FldTypeToCode(ftNum183));
        EXPECT_FALSE(atr->WinCtrlTreeAgrLink->ReadOnly()) << "a number may be a sum";
        EXPECT_TRUE(atr->WinCtrlTreeAgrField->ReadOnly()) << "no summed field before the link";
        // The link's picker lists the deal's own detail links.
        script.ExpectModal([&](QDialog &picker) {
            TWinSelVal *p = atr->WinCtrlTreeAgrLink->WinSelVal;
            EXPECT_NE(p, nullptr);
            if (!p)
                return int(QDialog::Rejected);
            EXPECT_EQ(&picker, p->Form);
            // The picker must list exactly the deal's DEP rows; the products link is focused by
            // key and OK pressed.
            QStringList links = queryRows(dbPath, "select DEP_ID from DEP where OBJ_ID = :O", {deal->Id()});
            links.sort();
            EXPECT_EQ(keys(*p->WinData->WinTbl), links);
            p->WinData->WinTbl->SetFocusRecId(products->Id());
            EXPECT_EQ(p->WinData->FocusedTblRecId(), Variant(products->Id()));
            pressOk(*p->WinBotBtns);
            return picker.result();
        });
        click(atr->WinCtrlTreeAgrLink->Button);
        EXPECT_EQ(atr->Atr->GetByField("DEP_ID_AGR")->Value(), Variant(products->Id()));
        EXPECT_FALSE(atr->WinCtrlTreeAgrField->ReadOnly());
        // The summed field's picker: the products' fields of the same type.
        script.ExpectModal([&](QDialog &picker) {
            TWinSelVal *p = atr->WinCtrlTreeAgrField->WinSelVal;
            EXPECT_NE(p, nullptr);
            if (!p)
                return int(QDialog::Rejected);
            // Only the products' fields of the chosen type are listed; the count field must be
            // among them and is picked by its caption.
            QStringList same = queryRows(dbPath, "select FLD_ID from FLD where OBJ_ID = :O and FLDTYPE_ID = :T",
                                         {dealProd->Id(), DB->FldTypeToCode(ftNum183)});
            same.sort();
            EXPECT_EQ(keys(*p->WinData->WinTbl), same);
            EXPECT_TRUE(same.contains(QString::number(count->Id())));
            return pickShown(picker, QString(), count->Capt());
        });
        click(atr->WinCtrlTreeAgrField->Button);
        EXPECT_EQ(script.PendingModals(), 0);
        EXPECT_EQ(atr->Atr->GetByField("FLD_ID_AGR")->Value(), Variant(count->Id()));
        // The sum takes the summed field's caption, until a caption is typed.
        EXPECT_EQ(card->WinAtr->GetWinCtrlTreeByField("FLD_CAPT")->Edit->text(), count->Capt());
        QLineEdit *column = card->WinAtr->GetWinCtrlTreeByField("FLD_FIELD")->Edit;
        click(column);
        typeText(column, QStringLiteral("DEAL_CNT"));
        pressOk(*card->WinBotBtns);
        return dlg.result();
    });
    press(flds, TBtnType::Add);
    EXPECT_EQ(script.PendingModals(), 0);
    expectNoBoxes();
    TFld *dealCnt = findFld(deal, "DEAL_CNT");
    ASSERT_NE(dealCnt, nullptr);
    EXPECT_EQ(flds.CurrentFld, dealCnt);
    EXPECT_EQ(dealCnt->AgrObjLink(), products);
    EXPECT_EQ(dealCnt->AgrFld(), count);
    EXPECT_EQ(dealCnt->Capt(), count->Capt());
    const QString sums = QStringLiteral("select DEAL_NUM, DEAL_CNT from DEAL where DEAL_ID in (%1, %2, %3) order by 1")
                             .arg(deal1)
                             .arg(deal2)
                             .arg(deal3);
    // The new column is filled for the existing deals at once: 2.5 + 4 = 6.5, 1.125, and 0 for a
    // deal without products.
    EXPECT_EQ(queryRows(dbPath, sums), (QStringList{"С-1|6.5", "С-2|1.125", "С-3|0"}));
    // Every deal: the column holds the sum of its products.
    const QString sumsOff = "select count(*) from DEAL D where D.DEAL_CNT <> coalesce((select sum(P.DEALPROD_CNT) "
                            "from DEALPROD P where P.DEAL_ID = D.DEAL_ID), 0)";
    // Counts deals whose column differs from their products' sum, 0 when they have none; "0" means
    // every deal agrees.
    EXPECT_EQ(one(sumsOff), "0");
    EXPECT_NE(one("select count(*) from DEAL where DEAL_CNT <> 0"), "2") << "the demo deals have products too";
    expectInStep("6 sum field added");
    // The other user, still on the morning's catalogue, adds a product;
    // the sum follows.
    secondAddsProduct(deal3, "3", "1");
    // A product posted through the old catalogue still moves the sum, deal 3 from 0 to 3, so the
    // sum is kept up without the posting session knowing the field.
    EXPECT_EQ(queryRows(dbPath, sums), (QStringList{"С-1|6.5", "С-2|1.125", "С-3|3"}));
    // The second catalogue still lacks the field, yet it selects every deal, three more than at
    // first, and the same clients as in the morning.
    EXPECT_EQ(findFld(second->ObjList->GetObjByTable("DEAL"), "DEAL_CNT"), nullptr);
    EXPECT_EQ(secondSelects(QStringLiteral("DEAL")).size(), deals + 3);
    EXPECT_EQ(secondSelects(QStringLiteral("CLIENT")), secondClients);
    EXPECT_EQ(one(sumsOff), "0");
    expectInStep("6 the other user's product");

    // ---- 9 (midday). The other user logs in again and has it all. ---------------
    reloginSecond(QStringLiteral("petrova"));
    // After its new login the second catalogue equals the main one, the stock object, its fields
    // and the sum's link included.
    EXPECT_EQ(CatalogueDifferences(*second->ObjList, *DB->ObjList), QStringList{});
    {
        TObj *seen = findObj(*second->ObjList, table);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->Capt(), "Склад");
        for (TFld *f : added)
            EXPECT_NE(findFld(seen, f->Field()), nullptr) << f->Field().toStdString();
        TFld *sum = findFld(second->ObjList->GetObjByTable("DEAL"), "DEAL_CNT");
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->AgrFld(), second->ObjList->GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_CNT"));
    }
    EXPECT_EQ(secondSelects(QStringLiteral("DEAL")).size(), deals + 3);
    expectInStep("9 the other user logged in again");

    // ---- 7. Deletes: a field, a used field refused, the object. ------------------
    focus(objs, stock->Id());
    c->pcConf->setCurrentIndex(0);
    ASSERT_EQ(flds.ParentObj, stock);
    // The data window opened in step 5 is still the stock's window; its destruction is watched
    // next.
    ASSERT_EQ(dataWindow(stock), data);
    dataForm = data->GetForm();
    // The window is closed before anything is dropped.
    QString columnsAtClose;
    // The slot reads the columns as the window is destroyed, so the rooms column must still be
    // there: the window closes before the column is dropped.
    QObject::connect(dataForm, &QObject::destroyed, [&] { columnsAtClose = columns(table).join(','); });
    const QString roomsColumn = fRooms->Field();
    focus(flds, fRooms->Id());
    ASSERT_EQ(flds.CurrentFld, fRooms);
    // "Yes" answers the delete question, which must be the one box shown.
    script.answer = QMessageBox::Yes;
    press(flds, TBtnType::Del);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes.front().text, kAskDelete);
    EXPECT_EQ(script.boxes.front().icon, QMessageBox::Question);
    script.boxes.clear();
    EXPECT_TRUE(dataForm.isNull());
    EXPECT_EQ(dataWindow(stock), nullptr);
    EXPECT_TRUE(columnsAtClose.contains(roomsColumn)) << columnsAtClose.toStdString();
    EXPECT_EQ(findFld(stock, roomsColumn), nullptr);
    // The schema loses exactly the rooms column; the others keep their order.
    expectedColumns.removeAll(roomsColumn + " INTEG not null");
    EXPECT_EQ(columns(table), expectedColumns);
    EXPECT_EQ(one("select count(*) from FLD where OBJ_ID = :O and FLD_FIELD = :F", {stock->Id(), roomsColumn}), "0");
    QStringList fldIds = queryRows(dbPath, "select FLD_ID from FLD where OBJ_ID = :O", {stock->Id()});
    fldIds.sort();
    EXPECT_EQ(keys(flds), fldIds);
    expectInStep("7 field deleted");

    // A field that a formula uses: refused, naming the user; nothing changes.
    TFld *price = dealProd->GetFldByField("DEALPROD_PRICE");
    focus(objs, dealProd->Id());
    focus(flds, price->Id());
    const QStringList productColumns = columns("DEALPROD");
    const int productFields = dealProd->FldList.Count();
    // No answer is needed: the refusal comes instead of the question, naming the field and the
    // formula field that uses it; fields, columns and focus stay as they were.
    press(flds, TBtnType::Del);
    ASSERT_EQ(script.boxes.size(), 1u) << "no question, the refusal only";
    {
        const ShownBox &b = script.boxes.front();
        EXPECT_EQ(b.icon, QMessageBox::Critical);
        EXPECT_TRUE(b.text.startsWith("Поле \"Цена\" удалить нельзя.")) << b.text.toStdString();
        EXPECT_TRUE(b.text.contains("\"Сумма к оплате\"")) << b.text.toStdString();
        usedFieldText = b.text;
    }
    script.boxes.clear();
    EXPECT_EQ(findFld(dealProd, "DEALPROD_PRICE"), price);
    EXPECT_EQ(dealProd->FldList.Count(), productFields);
    EXPECT_EQ(columns("DEALPROD"), productColumns);
    EXPECT_EQ(flds.CurrentFld, price);
    expectInStep("7 used field refused");

    // The object, with its data window open.
    data = openData(stockItem, stock);
    ASSERT_NE(data, nullptr);
    dataForm = data->GetForm();
    columnsAtClose.clear();
    // Watched again: a non-empty column list at destruction shows the table still existed when the
    // window closed.
    QObject::connect(dataForm, &QObject::destroyed, [&] { columnsAtClose = columns(table).join(','); });
    const int stockId = stock->Id();
    focus(objs, stockId);
    press(objs, TBtnType::Del);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes.front().text, kAskDelete);
    script.boxes.clear();
    // The object is gone from the catalogue, so the pointer is dropped and only the saved key and
    // table name are used from here.
    stock = nullptr;
    EXPECT_TRUE(dataForm.isNull());
    EXPECT_FALSE(columnsAtClose.isEmpty()) << "the table was there while the window closed";
    EXPECT_EQ(findObj(*DB->ObjList, stockId), nullptr);
    EXPECT_EQ(findObj(*DB->ObjList, table), nullptr);
    EXPECT_FALSE(tableExists(table));
    EXPECT_EQ(one("select count(*) from OBJ where OBJ_ID = :O", {stockId}), "0");
    EXPECT_EQ(one("select count(*) from FLD where OBJ_ID = :O", {stockId}), "0");
    // The focus moved off the deleted object, to none or to another object.
    EXPECT_TRUE(objs.CurrentObj == nullptr || objs.CurrentObj->Id() != stockId);
    objIds = queryRows(dbPath, "select OBJ_ID from OBJ");
    objIds.sort();
    EXPECT_EQ(keys(objs), objIds);
    EXPECT_FALSE(dataMenu().contains(stockItem));
    EXPECT_EQ(dataMenu(), expectedDataMenu());
    expectNoBoxes();
    expectInStep("7 object deleted");

    // The other user still has "Склад" in his catalogue: reading it is
    // refused clearly; the rest works.
    EXPECT_NE(findObj(*second->ObjList, table), nullptr);
    try {
        secondSelects(table);
        ADD_FAILURE() << "the dropped table was read";
    } catch (const EIBError &e) {
        // The failure must be classed as a schema change; otherwise its full text is printed.
        EXPECT_EQ(e.kind(), EIBError::Kind::SchemaChanged) << ExceptionFullText(e).toStdString();
    }
    // Deal 2 goes from 1.125 to 2.125 with a product of count 1; the other sums stay.
    secondAddsProduct(deal2, "1", "1");
    EXPECT_EQ(queryRows(dbPath, sums), (QStringList{"С-1|6.5", "С-2|2.125", "С-3|3"}));
    EXPECT_EQ(secondSelects(QStringLiteral("CLIENT")), secondClients);
    expectInStep("9 the other user after the delete");

    // ---- 8. Logging out and in again: the same catalogue, read afresh. -----------
    TObjList before;
    // A fresh load before logging out is the reference the new login must reproduce.
    before.Load();
    EXPECT_EQ(CatalogueDifferences(*DB->ObjList, before), QStringList{});
    answerLogin(QStringLiteral("admin"));
    // The login action logs out and runs the queued login dialog; the configurator window goes
    // with the logout.
    form->miLogin->trigger();
    EXPECT_EQ(script.PendingModals(), 0);
    ASSERT_TRUE(form->IsInited());
    expectNoBoxes();
    EXPECT_EQ(config(), nullptr) << "the windows went with the logout";
    EXPECT_EQ(CatalogueDifferences(*DB->ObjList, before), QStringList{});
    EXPECT_EQ(findObj(*DB->ObjList, table), nullptr);
    {
        TObj *d = DB->ObjList->GetObjByTable("DEAL");
        TFld *sum = findFld(d, "DEAL_CNT");
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->AgrObjLink(), d->ChildList.GetByChiObjTable("DEALPROD"));
        EXPECT_EQ(sum->AgrFld(), DB->ObjList->GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_CNT"));
        // The sum keeps its link, its summed field and the caption it took from the count field.
        EXPECT_EQ(sum->Capt(), "Количество");
        EXPECT_NE(findFld(DB->ObjList->GetObjByTable("DEALPROD"), "DEALPROD_PRICE"), nullptr);
    }
    EXPECT_EQ(dataMenu(), expectedDataMenu());
    EXPECT_FALSE(dataMenu().contains(stockItem));
    expectInStep("8 logged in again");

    // ---- 9 (evening). The other user logs in again: "Склад" is gone. -------------
    reloginSecond(QStringLiteral("petrova"));
    // The evening login of the second session no longer has the stock object but has the sum
    // field.
    EXPECT_EQ(CatalogueDifferences(*second->ObjList, *DB->ObjList), QStringList{});
    EXPECT_EQ(findObj(*second->ObjList, table), nullptr);
    EXPECT_NE(findFld(second->ObjList->GetObjByTable("DEAL"), "DEAL_CNT"), nullptr);
    expectInStep("9 the other user logged in once more");

    // Prints the number of checked steps, the fields added and the two refusal texts kept from
    // steps 3 and 7 to the test log.
    std::cout << "[ figures  ] " << stepsChecked << " steps checked against a fresh load and the schema; "
              << added.size() << " fields added to \"Склад\"" << std::endl;
    std::cout << "[ refusals ] " << badColumnText.toStdString() << " | " << usedFieldText.toStdString() << std::endl;
}

}  // namespace

// The windows of a user whose catalogue is older than the data model: the
// administrator, in a second session on the same database, changed the
// model after this user logged in.
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/testdb.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kSchemaChanged = QStringLiteral(
    "Структура данных изменена администратором. Закройте окно и откройте его снова; если не поможет, войдите в "
    "программу заново.");

class ModelChangeWinTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        // The error box as the user gets it: the text, and the engine's own
        // text apart.
        UiHooks().ShowError = nullptr;
        UiHooks().ShowErrorBox = [this](const QString &text, const QString &details, QWidget *) {
            boxes.push_back({text, details});
        };
        admin = std::make_unique<TDB>();
        InstallCatalogue(*admin);
        admin->IniFileName = WriteClientIni(dbPath);
        DB = admin.get();
        admin->Connect();
        admin->Init();
        DB = db.get();
    }
    void TearDown() override
    {
        UiHooks().ShowErrorBox = nullptr;
        if (admin) {
            DB = admin.get();
            admin->Deinit();
            admin->Disconnect();
            admin.reset();
            DB = db.get();
        }
        UiSessionTest::TearDown();
    }
    void FreeWindows() override
    {
        cards.clear();
        tables.clear();
    }

    TWinTbl *table(const char *objTable)
    {
        auto t = std::make_unique<TWinTbl>(host.get(), host.get());
        t->InitByUser(db->ObjList->GetObjByTable(objTable), nullptr, db->CurrentUserId, true);
        tables.push_back(std::move(t));
        return tables.back().get();
    }
    TWinCard *openCard(const char *objTable, const Variant &id)
    {
        cards.push_back(card(objTable));
        cards.back()->SetRecId(int(id.toInt()));
        return cards.back().get();
    }
    static int column(TWinTbl *t, const TFld *f)
    {
        for (int c = 0; c < int(t->vt->Model()->Columns().size()); ++c)
            if (static_cast<const TTblTree *>(t->vt->Model()->Columns()[size_t(c)].Tag)->Fld() == f)
                return c;
        return -1;
    }
    // Types into the card's controls and presses "ОК"; true when the card
    // stayed open.
    static bool typeAndOk(TWinCard &c, const std::vector<std::pair<const char *, QString>> &typed)
    {
        bool stillOpen = false;
        SetModalHook([&](QDialog &dlg) {
            for (const auto &[field, text] : typed)
                ctrl(c, field)->Edit->setText(text);
            c.WinBotBtns->GetButton(TButtonType::Ok)->Press();
            stillOpen = dlg.isVisible();
            return dlg.result();
        });
        c.ShowModalCard();
        SetModalHook(nullptr);
        return stillOpen;
    }

    // The configurator's drop of a field: taken off the cards, its catalogue
    // row deleted (its table columns go with it), the column dropped; one
    // committed transaction of the administrator's session.
    void dropField(const QString &table, const QString &field)
    {
        DB = admin.get();
        {
            TWriteTransaction tr(*admin);
            std::unique_ptr<TIBSQL> q(admin->CreateIBSQLC());
            q->SetText("delete from CTRLTREE where FLD_ID = :FLD_ID");
            q->SetParam("FLD_ID", admin->ObjList->GetObjByTable(table)->GetFldByField(field)->Id());
            q->ExecQuery();
            q->SetText("delete from FLD where FLD_ID = :FLD_ID");
            q->SetParam("FLD_ID", admin->ObjList->GetObjByTable(table)->GetFldByField(field)->Id());
            q->ExecQuery();
            DropField(*admin, table, field);
            tr.Commit();
        }
        DB = db.get();
    }

    // The one error box shown since the last call: the message alone, the
    // engine's text naming WHAT under the details.
    void expectSchemaChangedBox(const QString &what)
    {
        ASSERT_EQ(boxes.size(), 1u) << shown();
        EXPECT_EQ(boxes[0].first, kSchemaChanged);
        EXPECT_TRUE(boxes[0].second.contains(what)) << boxes[0].second.toStdString();
        boxes.clear();
    }

    // The boxes shown, for failure messages.
    std::string shown() const
    {
        QString r;
        for (const auto &[text, details] : boxes)
            r += text + " / " + details + "\n";
        return r.toStdString();
    }

    std::unique_ptr<TDB> admin;
    std::vector<std::unique_ptr<TWinTbl>> tables;
    std::vector<std::unique_ptr<TWinCard>> cards;
    std::vector<std::pair<QString, QString>> boxes;
};

// A table window and a card were open when the administrator dropped a
// field shown in both. Saving the field from the card and reading the rows
// again in the table are refused with the clear message, nothing is
// written and no transaction stays open; a card opened anew saves without
// the field, and a table window opened anew shows the rows without it.
TEST_F(ModelChangeWinTest, WindowsOpenBeforeAFieldWasDropped)
{
    TObj *client = db->ObjList->GetObjByTable("CLIENT");
    TFld *email = client->GetFldByField("CLIENT_EMAIL");
    TFld *city = client->GetFldByField("CLIENT_CITY");
    TWinTbl *t = table("CLIENT");
    t->Open();
    ASSERT_GT(t->Count(), 0);
    ASSERT_TRUE(t->ColExist(email));
    const Variant id = t->Rows().Value(0, t->SelectSQL->PKSQLFldIndex);
    t->SetFocusRecId(int(id.toInt()));
    ASSERT_EQ(t->FocusedIndex(), 0);
    const auto cityOf = [&] { return Scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :I", {id}); };
    const Variant cityBefore = cityOf();
    TWinCard *c = openCard("CLIENT", id);
    c->OnCardChange = [t](int rec, bool isNew) { t->CardChange(rec, isNew); };
    ASSERT_NE(c->WinAtr->GetWinCtrlTreeByField("CLIENT_EMAIL"), nullptr);

    dropField("CLIENT", "CLIENT_EMAIL");

    EXPECT_TRUE(typeAndOk(*c, {{"CLIENT_CITY", "Псков"}, {"CLIENT_EMAIL", "info@example.ru"}}));
    expectSchemaChangedBox("CLIENT_EMAIL");
    EXPECT_EQ(cityOf(), cityBefore);
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(ctrl(*c, "CLIENT_CITY")->Edit->text(), "Псков");
    EXPECT_TRUE(c->WinAtr->Modified());

    // The card opened again has no such field and saves. The table window
    // then reads the saved row with its own statement, built from the
    // layout of its opening and prepared at its first use, now: that is
    // refused with the clear message, after the save was committed.
    TWinCard *again = openCard("CLIENT", id);
    again->OnCardChange = [t](int rec, bool isNew) { t->CardChange(rec, isNew); };
    EXPECT_EQ(again->WinAtr->GetWinCtrlTreeByField("CLIENT_EMAIL"), nullptr);
    typeAndOk(*again, {{"CLIENT_CITY", "Псков"}});
    expectSchemaChangedBox("CLIENT_EMAIL");
    EXPECT_EQ(cityOf(), Variant("Псков"));
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_FALSE(again->WinAtr->Modified());

    // Reading the rows again from the tool bar.
    t->WinToolBar->GetByBtnType(TBtnType::Reopen)->Btn->click();
    expectSchemaChangedBox("CLIENT_EMAIL");
    EXPECT_EQ(t->Count(), 0);
    EXPECT_FALSE(t->IsOpen());

    TWinTbl *fresh = table("CLIENT");
    fresh->Open();
    EXPECT_TRUE(boxes.empty()) << shown();
    EXPECT_GT(fresh->Count(), 0);
    EXPECT_FALSE(fresh->ColExist(email));
    fresh->SetFocusRecId(int(id.toInt()));
    EXPECT_EQ(fresh->CellText(fresh->FocusedIndex(), column(fresh, city)), "Псков");
}

}  // namespace

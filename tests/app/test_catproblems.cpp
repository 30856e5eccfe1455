// A broken catalogue row seen from the desks: the users log in and get one
// line naming what is unavailable; the administrator finds the list in the
// configurator, deletes the broken rows and reloads, and the item is back.

#include "app/mainform.h"
#include "appfixture.h"
#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "support/sessionfixture.h"
#include "support/testdb.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/wincatproblems.h"
#include "ui/config/wintblobj.h"
#include "ui/widgets/mdi.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// The key of the deal's currency field, as a subquery spliced into statements as text, so the
// breakage and the counts all refer to that one field.
const QString kDealCurr = QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                         "where O.OBJ_TABLE = 'DEAL' and F.FLD_FIELD = 'CURR_ID')");

// Each test gets its own database copy, broken before any session starts, so the catalogue load at
// login meets the broken rows.
class CatProblemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath = FreshUserDatabase();
        iniPath = WriteClientIni(dbPath);
        // A desk breaks the formula tree of "Сделка.Валюта" with one statement.
        OtherDesk desk(dbPath);
        // Only the row with left bound 2 of that one field changes, so one statement breaks one
        // tree and nothing else.
        desk.Run(QStringLiteral("update FRMLTREE set FRMLTREE_LFT = 5 where FLD_ID = %1 and FRMLTREE_LFT = 2")
                     .arg(kDealCurr));
    }
    void TearDown() override
    {
        // Deleting the main form must end the session: DB is null once the deferred deletes have
        // run, and a queued modal left over means the login never happened.
        delete form.data();
        FlushDeletes();
        EXPECT_EQ(DB, nullptr);
        EXPECT_EQ(script.PendingModals(), 0);
        QFile::remove(dbPath);
        QFile::remove(iniPath);
    }

    void startAs(const QString &login)
    {
        // The login step is queued before the form exists, since showing the form opens the
        // dialog; both edits are cleared first so any remembered text is replaced.
        script.ExpectModal([login](QDialog &dlg) {
            auto *leLogin = dlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
            auto *lePass = dlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
            auto *btOk = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
            leLogin->clear();
            QTest::keyClicks(leLogin, login);
            lePass->clear();
            QTest::keyClicks(lePass, QStringLiteral("velmarix"));
            QTest::mouseClick(btOk, Qt::LeftButton);
            return dlg.result();
        });
        form = new TMainForm;
        DB->IniFileName = iniPath;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // The login dialog opens from the event loop after the show, so the test waits until its
        // step has been used.
        ASSERT_TRUE(WaitFor([this] { return script.PendingModals() == 0; }));
        ASSERT_TRUE(form->IsInited()) << "login as " << login.toStdString() << " failed";
    }

    QLabel *notice() const { return form->findChild<QLabel *>(QStringLiteral("sbCatalogue")); }

    TMDIConfig *openConfigurator()
    {
        // The menu action opens the configurator, which is then looked up among the MDI windows;
        // null when none of that kind is open.
        form->miConf->trigger();
        for (int i = 0; MDIList && i < MDIList->Count(); ++i)
            if (auto *c = qobject_cast<TMDIConfig *>(MDIList->Item(i)))
                return c;
        return nullptr;
    }

    int formulaRows() const
    {
        // Counted over a connection of its own, so the count shows only what has been committed.
        return QueryValue(dbPath, QStringLiteral("select count(*) from FRMLTREE where FLD_ID = %1").arg(kDealCurr))
            .toInt();
    }

    DialogScript script;
    QPointer<TMainForm> form;
    QString dbPath, iniPath;
};

TEST_F(CatProblemsTest, AUserLogsInAndReadsOneLineNamingWhatIsUnavailable)
{
    startAs(QStringLiteral("ivanov"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisibleTo(form));
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("Сделка.Валюта"))) << notice()->text().toStdString();
    // The users' line names the field, does not point them to the configurator, and holds no line
    // break.
    EXPECT_FALSE(notice()->text().contains(QStringLiteral("Конфигуратор")));
    EXPECT_FALSE(notice()->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(script.boxes.empty()) << "no box at login";
    // The other objects are in "Данные".
    EXPECT_FALSE(form->miData->actions().isEmpty());
}

TEST_F(CatProblemsTest, TheAdministratorDeletesTheBrokenRowsAndReloads)
{
    startAs(QStringLiteral("admin"));
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("Ошибки каталога")));
    TMDIConfig *conf = openConfigurator();
    ASSERT_NE(conf, nullptr);
    TWinCatProblems *win = conf->WinCatProblems;
    ASSERT_NE(win, nullptr);
    // The problems are the second tab, whose caption carries their count, here one.
    EXPECT_TRUE(conf->pcObj->tabText(1).contains(QStringLiteral("Ошибки каталога (1)")));
    ASSERT_EQ(win->tvProblems->topLevelItemCount(), 1);
    EXPECT_TRUE(win->tvProblems->topLevelItem(0)->text(1).contains(QStringLiteral("Сделка.Валюта")));

    // To the object of the problem.
    QTest::mouseClick(win->btOpen, Qt::LeftButton);
    // Opening a problem switches to the objects page and focuses the object that holds the broken
    // field.
    EXPECT_EQ(conf->pcObj->currentIndex(), 0);
    EXPECT_EQ(conf->WinTblObj->FocusedRecId().toInt(), DB->ObjList->GetObjByTable(QStringLiteral("DEAL"))->Id());

    // Refused: nothing deleted.
    ASSERT_TRUE(win->btDelete->isEnabled());
    const int before = formulaRows();
    ASSERT_GT(before, 0);
    // The script's answer is what the confirmation box returns; "No" must leave every formula row
    // in place.
    script.answer = QMessageBox::No;
    QTest::mouseClick(win->btDelete, Qt::LeftButton);
    EXPECT_EQ(formulaRows(), before);
    // Confirmed: deleted, and once only.
    script.answer = QMessageBox::Yes;
    QTest::mouseClick(win->btDelete, Qt::LeftButton);
    EXPECT_EQ(formulaRows(), 0);
    // With the rows gone the delete button is disabled, so the same delete cannot be issued twice.
    EXPECT_FALSE(win->btDelete->isEnabled());

    // The reload brings the field back; the configurator opens again.
    const QPointer<TMDIConfig> old = conf;
    QTest::mouseClick(win->btReload, Qt::LeftButton);
    // The reload rebuilds the session: the old configurator is destroyed, the form is inited again
    // and has at least one MDI window, all awaited on the event loop.
    ASSERT_TRUE(WaitFor([&] { return old.isNull() && form->IsInited() && MDIList && MDIList->Count() > 0; }));
    // After the reload no problem remains, the notice is hidden and the field is found again
    // without an error.
    EXPECT_TRUE(DB->ObjList->LoadProblems().empty());
    EXPECT_FALSE(notice()->isVisibleTo(form));
    TObj *deal = DB->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    EXPECT_NO_THROW(deal->GetFldByField(QStringLiteral("CURR_ID")));
    TWinCatProblems *again = openConfigurator()->WinCatProblems;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tvProblems->topLevelItemCount(), 0);
}

}  // namespace

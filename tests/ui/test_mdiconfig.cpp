#include "app/mdikinds.h"
#include "catalogue/objlist.h"
#include "config/atrobj.h"
#include "config/catcompare.h"
#include "config/objedit.h"
#include "config/schemacheck.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/failinject.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/wincardconf.h"
#include "ui/config/windetchecklist.h"
#include "ui/config/wintbldep.h"
#include "ui/config/wintblfld.h"
#include "ui/config/wintblobj.h"
#include "ui/config/wintblrows.h"
#include "ui/config/wintreetbl.h"
#include "ui/data/mdidata.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/data/windata.h"
#include "ui/data/windetbook.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include "db/ibsql.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Depth of a tree row below the root row of its tree (TBLTREE, CTRLTREE).
QString depthOf(const char *table, const char *key, const char *alias)
{
    return QStringLiteral("(select count(*) from %1 P where P.%2 = %3.%2 and P.%1_LFT < %3.%1_LFT "
                          "and P.%1_RGT > %3.%1_RGT) - 1")
        .arg(QLatin1String(table), QLatin1String(key), QLatin1String(alias));
}

class MDIConfigTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        // The fixture's user is the administrator; the login would say so.
        db->CurrentUserAdmin = true;
        area = std::make_unique<QMdiArea>();
        area->resize(1100, 700);
        list = std::make_unique<TMDIList>(area.get(), &CreateMDIWindow, &MDIObjId);
    }
    void FreeWindows() override
    {
        list.reset();
        area.reset();
    }

    TMDIConfig *open()
    {
        auto *c = qobject_cast<TMDIConfig *>(list->Show(TMDIType::mtConfig, nullptr));
        EXPECT_NE(c, nullptr);
        return c;
    }
    TObj *obj(const char *table) { return db->ObjList->GetObjByTable(table); }
    Variant id(const QString &sql, const VariantList &params = {})
    {
        const Variant v = Scalar(sql, params);
        EXPECT_FALSE(v.isEmptyOrNull()) << sql.toStdString();
        return v;
    }

    // The keys of every row of a table, sorted.
    static QStringList keys(TWinTbl *t)
    {
        QStringList r;
        if (!t->IsOpen())
            return r;
        t->GotoEnd();
        for (int i = 0; i < t->Count(); ++i)
            r << t->Rows().Value(i, t->SelectSQL->PKSQLFldIndex).toString(QLocale::c());
        r.sort();
        return r;
    }
    QStringList sortedRows(const QString &sql, const VariantList &params)
    {
        QStringList r = Rows(sql, params);
        r.sort();
        return r;
    }
    static void focus(TWinTbl *t, const Variant &key)
    {
        t->SetFocusRecId(int(key.toInt()));
        ASSERT_EQ(t->FocusedRecId(), key);
    }
    // Every row of a view, depth first: "depth|text|text...".
    static QStringList lines(QTreeWidget *tree)
    {
        QStringList r;
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *i, int depth) {
            QStringList cells{QString::number(depth)};
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << i->text(c);
            r << cells.join('|');
            for (int k = 0; k < i->childCount(); ++k)
                walk(i->child(k), depth + 1);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i), 0);
        return r;
    }
    // The fields ticked in a column editor, with the links that bring them,
    // depth first: "depth|caption|column", as layoutLines gives them.
    static QStringList tickedLines(TWinTreeTbl *e)
    {
        QStringList r;
        std::function<bool(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *i, int depth) {
            const qsizetype at = r.size();
            bool carries = i->data(0, Qt::CheckStateRole).isValid() && i->checkState(0) == Qt::Checked;
            for (int k = 0; k < i->childCount(); ++k)
                carries = walk(i->child(k), depth + 1) || carries;
            if (carries)
                r.insert(at, QString("%1|%2|%3").arg(depth).arg(i->text(0), i->text(1)));
            return carries;
        };
        for (int i = 0; i < e->Tree->topLevelItemCount(); ++i)
            walk(e->Tree->topLevelItem(i), 0);
        return r;
    }
    // Whether any item of a view has a check box.
    static bool anyBox(QTreeWidget *tree)
    {
        bool any = false;
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *i) {
            any = any || i->data(0, Qt::CheckStateRole).isValid() || (i->flags() & Qt::ItemIsUserCheckable);
            for (int k = 0; k < i->childCount(); ++k)
                walk(i->child(k));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        return any;
    }
    // The columns of a layout as the database holds them.
    QStringList layoutLines(const Variant &tblId)
    {
        return Rows(
            QStringLiteral("select %1, F.FLD_CAPT, F.FLD_FIELD from TBLTREE T join FLD F on F.FLD_ID = "
                           "T.FLD_ID where T.TBL_ID = :T and T.TBLTREE_LFT > (select min(R.TBLTREE_LFT) from TBLTREE R "
                           "where R.TBL_ID = T.TBL_ID) order by T.TBLTREE_LFT")
                .arg(depthOf("TBLTREE", "TBL_ID", "T")),
            {tblId});
    }
    // The controls of a card as the database holds them, under the card
    // itself ("Структура").
    QStringList cardLines(const Variant &cardId)
    {
        QStringList r{"0|Структура|" + db->CtrlTreeTypeToCapt(ctRoot) + "|"};
        // The designer names a page control "Вкладки".
        const QString pages = "||" + db->CtrlTreeTypeToCapt(ctPageControl) + "|";
        for (QString line : controlRows(cardId)) {
            line = QString::number(line.section('|', 0, 0).toInt() + 1) + "|" + line.section('|', 1);
            if (line.contains(pages))
                line.replace(pages, "|Вкладки|" + db->CtrlTreeTypeToCapt(ctPageControl) + "|");
            r << line;
        }
        return r;
    }
    QStringList controlRows(const Variant &cardId)
    {
        return Rows(QStringLiteral("select %1, coalesce(nullif(C.CTRLTREE_CAPT, ''), F.FLD_CAPT, ''), "
                                   "TP.CTRLTRTP_CAPT, coalesce(F.FLD_FIELD, '') from CTRLTREE C join CTRLTRTP TP on "
                                   "TP.CTRLTRTP_ID = C.CTRLTRTP_ID left join FLD F on F.FLD_ID = C.FLD_ID where "
                                   "C.CARD_ID = :C and C.CTRLTREE_LFT > (select min(R.CTRLTREE_LFT) from CTRLTREE R "
                                   "where R.CARD_ID = C.CARD_ID) order by C.CTRLTREE_LFT")
                        .arg(depthOf("CTRLTREE", "CARD_ID", "C")),
                    {cardId});
    }
    // The right-hand tables and views are closed and empty.
    static void expectEmptyRight(TMDIConfig *c)
    {
        for (TWinTbl *t : std::initializer_list<TWinTbl *>{
                 c->WinTblFld.get(), c->WinTblDepChildObj.get(), c->WinTblChildTbl.get(), c->WinTblParent.get(),
                 c->WinTblCard.get(), c->WinTblTbl.get(), c->WinTblDetBook.get()}) {
            EXPECT_FALSE(t->IsOpen()) << t->Tbl->SId().toStdString();
            EXPECT_EQ(t->Count(), 0) << t->Tbl->SId().toStdString();
        }
        for (TWinConfTree *v : std::initializer_list<TWinConfTree *>{c->TblTree.get(), c->TblTreeChild.get(),
                                                                     c->WinCardConf.get(), c->WinDetCheckList.get()})
            EXPECT_EQ(v->Tree->topLevelItemCount(), 0) << v->Tree->objectName().toStdString();
        EXPECT_EQ(c->TblTree->Obj(), nullptr);
        EXPECT_EQ(c->TblTreeChild->Obj(), nullptr);
        EXPECT_TRUE(c->TblTree->TblId().isEmptyOrNull());
        EXPECT_TRUE(c->WinCardConf->CardId().isEmptyOrNull());
        EXPECT_EQ(c->WinDetCheckList->Obj(), nullptr);
        EXPECT_EQ(c->WinTblDepChildObj->CurrentObjLink, nullptr);
        EXPECT_EQ(c->WinTblFld->CurrentFld, nullptr);
    }
    // Focuses a row in every right-hand table that has one, so that every
    // view shows something.
    void focusEverything(TMDIConfig *c, TObj *o, const char *linkSId)
    {
        const Variant oid = o->Id();
        focus(c->WinTblObj.get(), oid);
        focus(c->WinTblTbl.get(), id("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {oid}));
        focus(c->WinTblCard.get(), id("select CARD_ID from CARD where OBJ_ID = :O and CARD_SID = 'Main'", {oid}));
        focus(c->WinTblDetBook.get(), id("select DETBOOK_ID from DETBOOK where OBJ_ID = :O", {oid}));
        const Variant link = id("select DEP_ID from DEP where DEP_SID = :S", {linkSId});
        focus(c->WinTblDepChildObj.get(), link);
        focus(c->WinTblChildTbl.get(), id("select TBL_ID from TBL where DEP_ID = :L and TBL_SID = 'Main'", {link}));
        ASSERT_GT(c->TblTree->Tree->topLevelItemCount(), 0);
        ASSERT_GT(c->TblTreeChild->Tree->topLevelItemCount(), 0);
        ASSERT_GT(c->WinCardConf->Tree->topLevelItemCount(), 0);
        ASSERT_GT(c->WinDetCheckList->Tree->topLevelItemCount(), 0);
    }

    // The links of the detail tabs a new card of the object shows, in order.
    QList<TObjLink *> cardTabs(const char *table)
    {
        QList<TObjLink *> r;
        auto k = card(table);
        for (int i = 0; k->WinDetBook && i < k->WinDetBook->Count(); ++i)
            if (auto *d = dynamic_cast<TWinDetTbl *>((*k->WinDetBook)[i]))
                r << d->ObjLink;
        return r;
    }
    // The check list's rows: "caption|ticked", "caption|-" without a box.
    static QStringList checkLines(TWinDetCheckList *l)
    {
        QStringList r;
        for (int i = 0; i < l->Tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *it = l->Tree->topLevelItem(i);
            const bool box = it->flags() & Qt::ItemIsUserCheckable;
            r << it->text(0) + "|" + (!box ? "-" : it->checkState(0) == Qt::Checked ? "1" : "0");
        }
        return r;
    }
    // Ticks or unticks row ARow of the check list as the keyboard does.
    static void toggleRow(TWinDetCheckList *l, int ARow)
    {
        QTreeWidgetItem *it = l->Tree->topLevelItem(ARow);
        ASSERT_NE(it, nullptr);
        l->Tree->setCurrentItem(it);
        const Qt::CheckState was = it->checkState(0);
        QTest::keyClick(l->Tree, Qt::Key_Space);
        EXPECT_NE(it->checkState(0), was) << it->text(0).toStdString();
    }

    // Types text, Cyrillic too, into an edit key by key.
    static void typeText(QLineEdit *AEdit, const QString &AText)
    {
        for (QChar ch : AText)
            QTest::sendKeyEvent(QTest::Click, AEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // The next text asked for (a caption, a name) is answered with AText
    // and OK.
    static void answerInput(const QString &AText)
    {
        SetModalHook([AText](QDialog &dlg) {
            auto *e = dlg.findChild<QLineEdit *>();
            EXPECT_NE(e, nullptr);
            if (e)
                typeText(e, AText);
            for (auto *b : dlg.findChildren<TWinBotBtn *>())
                if (b->ButtonType == TButtonType::Ok)
                    b->Press();
            return dlg.result();
        });
    }
    // Adds a row through the card a table's "Добавить" opens: the caption
    // and the identifier typed into its first two edits, its first box
    // ticked when asked, OK. Returns how many cards opened.
    int addThroughCard(TWinTbl *ATable, const QString &ACapt, const QString &ASId, bool ATickFirstBox = false)
    {
        int cards = 0;
        SetModalHook([&](QDialog &dlg) {
            ++cards;
            const auto edits = dlg.findChildren<QLineEdit *>();
            EXPECT_GE(edits.size(), 2);
            if (edits.size() >= 2) {
                typeText(edits[0], ACapt);
                typeText(edits[1], ASId);
            }
            if (ATickFirstBox) {
                const auto boxes = dlg.findChildren<QCheckBox *>();
                EXPECT_FALSE(boxes.isEmpty());
                if (!boxes.isEmpty())
                    boxes[0]->click();
            }
            for (auto *b : dlg.findChildren<TWinBotBtn *>())
                if (b->ButtonType == TButtonType::Ok)
                    b->Press();
            return dlg.result();
        });
        ATable->BtnAddClick();
        SetModalHook(nullptr);
        return cards;
    }

    std::unique_ptr<QMdiArea> area;
    std::unique_ptr<TMDIList> list;
};

TEST_F(MDIConfigTest, OpensWithItsPanesAndCaptions)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->MDIType, TMDIType::mtConfig);
    EXPECT_EQ(c->GetForm()->windowTitle(), "Конфигуратор");
    EXPECT_EQ(area->subWindowList().size(), 1);

    // The objects on the left (beside them what the catalogue load left
    // out: nothing here), the object's parts on the right.
    ASSERT_EQ(c->pcObj->count(), 2);
    EXPECT_EQ(c->pcObj->tabText(0), "Объекты");
    EXPECT_EQ(c->pcObj->tabText(1), "Ошибки каталога (0)");
    EXPECT_EQ(c->pcObj->currentIndex(), 0);
    EXPECT_EQ(c->SP->widget(0), c->pcObj);
    EXPECT_EQ(c->SP->widget(1), c->pcConf);
    const QStringList tabs{"Поля", "Связи", "Связи поля", "Карточки", "Таблицы", "Наборы деталей"};
    ASSERT_EQ(c->pcConf->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(c->pcConf->tabText(i), tabs[i]);

    // Each pane on its tab, in its place, under the system layout it shows.
    struct Pane {
        QWidget *panel;
        QTabWidget *pages;
        int tab;
        int place;  // in the tab's splitter
    };
    const Pane panes[] = {
        {c->WinTblObj->Panel, c->pcObj, 0, -1},         {c->WinTblFld->Panel, c->pcConf, 0, 0},
        {c->WinTblDepChildObj->Panel, c->pcConf, 1, 0}, {c->WinTblChildTbl->Panel, c->pcConf, 1, 1},
        {c->TblTreeChild->Panel, c->pcConf, 1, 2},      {c->WinTblParent->Panel, c->pcConf, 2, 0},
        {c->WinTblCard->Panel, c->pcConf, 3, 0},        {c->WinCardConf->Panel, c->pcConf, 3, 1},
        {c->WinTblTbl->Panel, c->pcConf, 4, 0},         {c->TblTree->Panel, c->pcConf, 4, 1},
        {c->WinTblDetBook->Panel, c->pcConf, 5, 0},     {c->WinDetCheckList->Panel, c->pcConf, 5, 1},
    };
    for (const Pane &p : panes) {
        SCOPED_TRACE(p.tab * 10 + p.place);
        EXPECT_TRUE(p.pages->widget(p.tab)->isAncestorOf(p.panel));
        if (p.place < 0)
            continue;
        auto *split = qobject_cast<QSplitter *>(p.panel->parentWidget());
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->orientation(), Qt::Vertical);
        EXPECT_EQ(split->indexOf(p.panel), p.place);
    }
    TObjLink *childLink = obj("DEP")->ParentList.GetByFld(obj("DEP")->GetFldByField("OBJ_ID"));
    TObjLink *parentLink = obj("DEP")->ParentList.GetByFld(obj("DEP")->GetFldByField("FLD_ID"));
    struct Layout {
        TWinTbl *table;
        const char *sid;
        TObj *obj;
        TObjLink *link;
    };
    const Layout layouts[] = {
        {c->WinTblObj.get(), "Obj", obj("OBJ"), nullptr},
        {c->WinTblFld.get(), "Fld", nullptr, obj("OBJ")->ChildList.GetByChiObjTable("FLD")},
        {c->WinTblDepChildObj.get(), "ChildLink", nullptr, childLink},
        {c->WinTblChildTbl.get(), "Tbl", nullptr, obj("DEP")->ChildList.GetByChiObjTable("TBL")},
        {c->WinTblParent.get(), "ParentLink", nullptr, parentLink},
        {c->WinTblCard.get(), "Card", nullptr, obj("OBJ")->ChildList.GetByChiObjTable("CARD")},
        {c->WinTblTbl.get(), "Tbl", nullptr, obj("OBJ")->ChildList.GetByChiObjTable("TBL")},
        {c->WinTblDetBook.get(), "DetBook", nullptr, obj("OBJ")->ChildList.GetByChiObjTable("DETBOOK")},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.sid);
        EXPECT_EQ(l.table->Tbl->SId(), l.sid);
        EXPECT_EQ(l.table->Tbl->Obj(), l.obj);
        EXPECT_EQ(l.table->Tbl->ObjLink(), l.link);
    }

    // The objects are listed, nothing is focused, the right is empty.
    EXPECT_TRUE(c->WinTblObj->IsOpen());
    EXPECT_EQ(keys(c->WinTblObj.get()), sortedRows("select OBJ_ID from OBJ", {}));
    EXPECT_EQ(c->WinTblObj->CurrentObj, nullptr);
    expectEmptyRight(c);

    // The parent links are only shown.
    for (TBtnType t : {TBtnType::Add, TBtnType::Edit, TBtnType::Del}) {
        TWinToolBtn *b = c->WinTblParent->WinToolBar->GetByBtnType(t);
        EXPECT_FALSE(b->Enabled());
        EXPECT_TRUE(b->AlwaysDisable);
    }

    // Shown, the objects keep their width.
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    EXPECT_EQ(c->pcObj->width(), 200);
}

TEST_F(MDIConfigTest, FocusedObjectFillsEveryPane)
{
    // One detail link of the deals left out of their book, so that the book
    // shows ticked and unticked links.
    const Variant dealBook = id("select DETBOOK_ID from DETBOOK where OBJ_ID = :O", {obj("DEAL")->Id()});
    Exec({QStringLiteral("delete from DETDEP where DETBOOK_ID = %1 and DEP_ID = (select DEP_ID from DEP where "
                         "DEP_SID = 'DealShip')")
              .arg(dealBook.toInt())});
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *table;
        const char *linkSId;  // a child link with a layout of its own, or none
        int details;          // detail links
        int ticked;           // of them in the object's book
    };
    // Another object after the first: everything follows.
    const Case cases[] = {{"DEAL", "DealProd", 3, 2}, {"CURR", "CurrRate", 1, 1}, {"CURRATE", nullptr, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.table);
        TObj *o = obj(k.table);
        const Variant oid = o->Id();
        focus(c->WinTblObj.get(), oid);
        EXPECT_EQ(c->WinTblObj->CurrentObj, o);
        EXPECT_EQ(c->WinTblFld->ParentObj, o);

        EXPECT_EQ(keys(c->WinTblFld.get()), sortedRows("select FLD_ID from FLD where OBJ_ID = :O", {oid}));
        EXPECT_EQ(keys(c->WinTblDepChildObj.get()), sortedRows("select DEP_ID from DEP where OBJ_ID = :O", {oid}));
        EXPECT_EQ(
            keys(c->WinTblParent.get()),
            sortedRows("select D.DEP_ID from DEP D join FLD F on F.FLD_ID = D.FLD_ID where F.OBJ_ID = :O", {oid}));
        EXPECT_EQ(keys(c->WinTblCard.get()), sortedRows("select CARD_ID from CARD where OBJ_ID = :O", {oid}));
        EXPECT_EQ(keys(c->WinTblTbl.get()), sortedRows("select TBL_ID from TBL where OBJ_ID = :O", {oid}));
        EXPECT_EQ(keys(c->WinTblDetBook.get()), sortedRows("select DETBOOK_ID from DETBOOK where OBJ_ID = :O", {oid}));
        EXPECT_FALSE(keys(c->WinTblFld.get()).isEmpty());
        focus(c->WinTblFld.get(), o->PKFld->Id());
        EXPECT_EQ(c->WinTblFld->CurrentFld, o->PKFld);
        if (k.details > 0) {
            for (TWinTbl *t : std::initializer_list<TWinTbl *>{c->WinTblDepChildObj.get(), c->WinTblCard.get(),
                                                               c->WinTblTbl.get(), c->WinTblDetBook.get()})
                EXPECT_FALSE(keys(t).isEmpty()) << t->Tbl->SId().toStdString();
        }
        // Currencies refer to nothing; deals and rates do.
        EXPECT_EQ(keys(c->WinTblParent.get()).isEmpty(), std::string(k.table) == "CURR");
        // The first link is focused with the object, and its layouts shown.
        EXPECT_EQ(c->WinTblChildTbl->IsOpen(), !keys(c->WinTblDepChildObj.get()).isEmpty());
        EXPECT_EQ(c->TblTreeChild->TblId(), c->WinTblChildTbl->FocusedRecId());

        // The object's first layout, card and book are focused with it, so
        // the editors beside them are filled at once; the detail links are
        // listed, with boxes only under a book.
        EXPECT_EQ(c->TblTree->Obj(), o);
        EXPECT_EQ(
            c->TblTree->Tree->topLevelItemCount(),
            Scalar("select count(*) from FLD where OBJ_ID = :O and FLD_VIRT = 0 and FLD_META = 0", {oid}).toInt());
        EXPECT_FALSE(c->TblTree->TblId().isEmptyOrNull());
        EXPECT_EQ(c->TblTree->TblId(), c->WinTblTbl->FocusedRecId());
        EXPECT_TRUE(anyBox(c->TblTree->Tree));
        EXPECT_TRUE(c->TblTree->btSave->Enabled());
        EXPECT_FALSE(c->WinCardConf->CardId().isEmptyOrNull());
        EXPECT_EQ(c->WinCardConf->CardId(), c->WinTblCard->FocusedRecId());
        EXPECT_GT(c->WinCardConf->Tree->topLevelItemCount(), 0);
        EXPECT_EQ(c->WinDetCheckList->Obj(), o);
        const bool hasBook = !keys(c->WinTblDetBook.get()).isEmpty();
        EXPECT_EQ(c->WinDetCheckList->DetBookId(), c->WinTblDetBook->FocusedRecId());
        EXPECT_EQ(c->WinDetCheckList->DetBookId().isEmptyOrNull(), !hasBook);
        const QStringList details =
            Rows("select D.DEP_CAPT from DEP D where D.OBJ_ID = :O and D.DEP_DET = 1 order by D.DEP_ID", {oid});
        EXPECT_EQ(details.size(), k.details);
        QStringList shown;
        for (int i = 0; i < c->WinDetCheckList->Tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = c->WinDetCheckList->Tree->topLevelItem(i);
            shown << item->text(0);
            EXPECT_EQ(bool(item->flags() & Qt::ItemIsUserCheckable), hasBook);
        }
        shown.sort();
        QStringList sortedDetails = details;
        sortedDetails.sort();
        EXPECT_EQ(shown, sortedDetails);

        // The focused layout's columns are ticked, with the link columns
        // over the fields they bring.
        const Variant tbl = id("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {oid});
        focus(c->WinTblTbl.get(), tbl);
        EXPECT_EQ(c->TblTree->TblId(), tbl);
        const QStringList cols = layoutLines(tbl);
        EXPECT_FALSE(cols.isEmpty());
        EXPECT_EQ(tickedLines(c->TblTree.get()), cols);
        EXPECT_TRUE(c->TblTree->btSave->Enabled());

        // The focused card's controls.
        const Variant card = id("select CARD_ID from CARD where OBJ_ID = :O and CARD_SID = 'Main'", {oid});
        focus(c->WinTblCard.get(), card);
        EXPECT_EQ(c->WinCardConf->CardId(), card);
        const QStringList ctrls = cardLines(card);
        EXPECT_FALSE(ctrls.isEmpty());
        EXPECT_EQ(lines(c->WinCardConf->Tree), ctrls);

        // The focused book's ticks.
        if (k.details > 0) {
            const Variant book = id("select DETBOOK_ID from DETBOOK where OBJ_ID = :O", {oid});
            focus(c->WinTblDetBook.get(), book);
            EXPECT_EQ(c->WinDetCheckList->DetBookId(), book);
            QStringList ticked;
            for (int i = 0; i < c->WinDetCheckList->Tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = c->WinDetCheckList->Tree->topLevelItem(i);
                if (item->checkState(0) == Qt::Checked)
                    ticked << item->text(0);
            }
            ticked.sort();
            EXPECT_EQ(ticked, sortedRows("select D.DEP_CAPT from DETDEP X join DEP D on D.DEP_ID = X.DEP_ID where "
                                         "X.DETBOOK_ID = :B",
                                         {book}));
            EXPECT_EQ(ticked.size(), k.ticked);
        }

        // A focused child link lists its layouts; the focused one shows
        // its columns, of the link's child object.
        if (k.linkSId) {
            const Variant link = id("select DEP_ID from DEP where DEP_SID = :S", {k.linkSId});
            focus(c->WinTblDepChildObj.get(), link);
            TObjLink *l = c->WinTblDepChildObj->CurrentObjLink;
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(Variant(l->Id()), link);
            EXPECT_EQ(c->TblTreeChild->Obj(), l->ChildFld()->Obj());
            EXPECT_GT(c->TblTreeChild->Tree->topLevelItemCount(), 0);
            EXPECT_EQ(keys(c->WinTblChildTbl.get()), sortedRows("select TBL_ID from TBL where DEP_ID = :L", {link}));
            const Variant linkTbl = id("select TBL_ID from TBL where DEP_ID = :L and TBL_SID = 'Main'", {link});
            focus(c->WinTblChildTbl.get(), linkTbl);
            EXPECT_EQ(c->TblTreeChild->TblId(), linkTbl);
            EXPECT_EQ(tickedLines(c->TblTreeChild.get()), layoutLines(linkTbl));
            EXPECT_FALSE(layoutLines(linkTbl).isEmpty());
        }
    }
}

TEST_F(MDIConfigTest, ColumnEditorOpensLinksIntoTheFieldsTheyReach)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TWinTreeTbl *e = c->TblTree.get();
    focus(c->WinTblObj.get(), obj("DEAL")->Id());
    focus(c->WinTblTbl.get(), id("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {obj("DEAL")->Id()}));
    // A link field has no box; it opens into the fields of the object it
    // refers to, ticked where the layout has them.
    QTreeWidgetItem *client = e->Item("CLIENT_ID");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->text(0), "Клиент");
    EXPECT_FALSE(client->data(0, Qt::CheckStateRole).isValid());
    EXPECT_TRUE(client->isExpanded());
    EXPECT_TRUE(client->font(0).bold());
    QTreeWidgetItem *name = e->Item("CLIENT_NAME", client);
    QTreeWidgetItem *city = e->Item("CLIENT_CITY", client);
    ASSERT_TRUE(name && city);
    EXPECT_EQ(name->checkState(0), Qt::Checked);
    EXPECT_EQ(city->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(city->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(e->Item("DEAL_NOTE")->checkState(0), Qt::Checked);

    // A field that refers to its own object opens once; met again on its
    // way it is marked and does not open.
    focus(c->WinTblObj.get(), obj("FLD")->Id());
    focus(c->WinTblTbl.get(), id("select TBL_ID from TBL where OBJ_ID = :O", {obj("FLD")->Id()}));
    QTreeWidgetItem *agr = e->Item("FLD_ID_AGR");
    ASSERT_NE(agr, nullptr);
    EXPECT_EQ(agr->text(0), obj("FLD")->GetFldByField("FLD_ID_AGR")->Capt());
    QTreeWidgetItem *again = e->Item("FLD_ID_AGR", agr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(0), agr->text(0) + " (break)");
    again->setExpanded(true);
    EXPECT_EQ(again->childCount(), 0);
    EXPECT_FALSE(again->data(0, Qt::CheckStateRole).isValid());
    // Metadata and virtual fields are not offered, at any depth.
    for (QTreeWidgetItem *parent : {static_cast<QTreeWidgetItem *>(nullptr), agr}) {
        const int n = parent ? parent->childCount() : e->Tree->topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            TFld *f = TWinTreeTbl::ItemFld(parent ? parent->child(i) : e->Tree->topLevelItem(i));
            ASSERT_NE(f, nullptr);
            EXPECT_FALSE(f->Virt() || f->Meta()) << f->Field().toStdString();
        }
    }
}

// The headers of a table window's columns and its select.
struct TTableShown {
    QStringList Headers;
    QString Select;
};

TTableShown shown(TWinTbl &t)
{
    t.Open();
    TTableShown r;
    for (int i = 0; i < t.vt->model()->columnCount(); ++i)
        r.Headers << t.vt->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    r.Select = t.IBSQLSelect->Text();
    return r;
}

// Ticks or unticks a field of the column editor as the keyboard does.
void toggle(TWinTreeTbl *e, QTreeWidgetItem *i)
{
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(i->flags() & Qt::ItemIsUserCheckable) << i->text(0).toStdString();
    e->Tree->setCurrentItem(i);
    const Qt::CheckState was = i->checkState(0);
    QTest::keyClick(e->Tree, Qt::Key_Space);
    EXPECT_NE(i->checkState(0), was) << i->text(0).toStdString();
}

TEST_F(MDIConfigTest, ALayoutIsMadeTickedAndShownByATableWindow)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *deal = obj("DEAL");
    focus(c->WinTblObj.get(), deal->Id());
    TWinTreeTbl *e = c->TblTree.get();

    // Added through its card on the layouts tab.
    const int cards = addThroughCard(c->WinTblTbl.get(), "Сделки кратко", "Short");
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(errors, QStringList{});
    const Variant tbl = Scalar("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Short'", {deal->Id()});
    ASSERT_FALSE(tbl.isEmptyOrNull());
    EXPECT_EQ(Scalar("select TBL_CAPT from TBL where TBL_ID = :T", {tbl}), Variant("Сделки кратко"));
    // Focused at once, with only its root stored: boxes, none ticked.
    EXPECT_EQ(c->WinTblTbl->FocusedRecId(), tbl);
    EXPECT_EQ(e->TblId(), tbl);
    EXPECT_TRUE(anyBox(e->Tree));
    EXPECT_TRUE(e->btSave->Enabled());
    EXPECT_EQ(tickedLines(e), QStringList{});
    EXPECT_EQ(Rows("select F.FLD_FIELD || ' ' || T.TBLTREE_LFT || ' ' || T.TBLTREE_RGT from TBLTREE T join FLD F on "
                   "F.FLD_ID = T.FLD_ID where T.TBL_ID = :T",
                   {tbl}),
              QStringList{"DEAL_ID 1 2"});

    // Ticked out of order, one field behind the client link: saved in the
    // order of the fields, the link as a heading over its field.
    toggle(e, e->Item("DEAL_DATE"));
    toggle(e, e->Item("DEAL_NUM"));
    QTreeWidgetItem *client = e->Item("CLIENT_ID");
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->font(0).bold());
    toggle(e, e->Item("CLIENT_CITY", client));
    EXPECT_TRUE(client->font(0).bold());
    QTest::keyClick(e->Tree, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(errors, QStringList{});
    const QStringList three{"0|Номер|DEAL_NUM", "0|Дата|DEAL_DATE", "0|Клиент|CLIENT_ID", "1|Город|CLIENT_CITY"};
    EXPECT_EQ(layoutLines(tbl), three);
    EXPECT_EQ(tickedLines(e), three);

    // A table window on it shows exactly those columns, the city fetched
    // through a join of the clients.
    qsizetype joins = 0;
    {
        TWinTbl t(host.get(), host.get());
        t.InitById(tbl.toInt());
        const TTableShown s = shown(t);
        EXPECT_EQ(s.Headers, (QStringList{"Номер", "Дата", "Клиент>Город"}));
        EXPECT_TRUE(s.Select.contains("CLIENT_CITY")) << s.Select.toStdString();
        joins = s.Select.count(" join ", Qt::CaseInsensitive);
        EXPECT_GT(t.Count(), 0);
    }

    // Unticking the city drops its column, the link's heading and the join.
    toggle(e, e->Item("CLIENT_CITY", client));
    EXPECT_FALSE(client->font(0).bold());
    e->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(layoutLines(tbl), (QStringList{"0|Номер|DEAL_NUM", "0|Дата|DEAL_DATE"}));
    {
        TWinTbl t(host.get(), host.get());
        t.InitById(tbl.toInt());
        const TTableShown s = shown(t);
        EXPECT_EQ(s.Headers, (QStringList{"Номер", "Дата"}));
        EXPECT_FALSE(s.Select.contains("CLIENT", Qt::CaseInsensitive)) << s.Select.toStdString();
        EXPECT_EQ(s.Select.count(" join ", Qt::CaseInsensitive), joins - 1) << s.Select.toStdString();
    }

    // Nothing left ticked: refused with its message, nothing written, the
    // ticks as they were.
    toggle(e, e->Item("DEAL_NUM"));
    toggle(e, e->Item("DEAL_DATE"));
    const QStringList before = Rows("select * from TBLTREE order by 1");
    e->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{"В таблице \"Сделки кратко\" не остаётся ни одного столбца. Отметьте хотя бы одно "
                                  "поле."});
    errors.clear();
    EXPECT_EQ(Rows("select * from TBLTREE order by 1"), before);
    EXPECT_EQ(tickedLines(e), QStringList{});
    EXPECT_TRUE(anyBox(e->Tree));

    // Focusing another layout drops the unsaved ticks; coming back shows
    // what is stored.
    focus(c->WinTblTbl.get(), id("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {deal->Id()}));
    focus(c->WinTblTbl.get(), tbl);
    EXPECT_EQ(tickedLines(e), (QStringList{"0|Номер|DEAL_NUM", "0|Дата|DEAL_DATE"}));
}

TEST_F(MDIConfigTest, TheMainLayoutEditedChangesTheDataWindowOpenedAgain)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *deal = obj("DEAL");
    auto dataHeaders = [&] {
        TMDI *w = list->Show(TMDIType::mtData, deal);
        auto *d = qobject_cast<TMDIData *>(w);
        EXPECT_NE(d, nullptr);
        QStringList h;
        if (d)
            h = shown(*d->WinData()->WinTbl).Headers;
        list->CloseAllExcept(TMDIType::mtConfig);
        return h;
    };
    const QStringList before = dataHeaders();
    ASSERT_TRUE(before.contains("Примечание"));
    focus(c->WinTblObj.get(), deal->Id());
    focus(c->WinTblTbl.get(), id("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {deal->Id()}));
    toggle(c->TblTree.get(), c->TblTree->Item("DEAL_NOTE"));
    c->TblTree->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    QStringList expected = before;
    expected.removeAll("Примечание");
    EXPECT_EQ(dataHeaders(), expected);
}

TEST_F(MDIConfigTest, ALinkLayoutEditedOnTheLinksTabShowsOnTheDetailTab)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *deal = obj("DEAL");
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    ASSERT_NE(products, nullptr);
    const int dealId = Scalar("select min(DEAL_ID) from DEAL").toInt();
    auto detailHeaders = [&] {
        auto k = card("DEAL");
        k->SetRecId(dealId);
        QStringList h;
        for (int i = 0; k->WinDetBook && i < k->WinDetBook->Count(); ++i)
            if (auto *d = dynamic_cast<TWinDetTbl *>((*k->WinDetBook)[i]); d && d->ObjLink == products && d->WinTbl)
                h = shown(*d->WinTbl).Headers;
        return h;
    };
    const QStringList before = detailHeaders();
    ASSERT_TRUE(before.contains("К отгрузке")) << before.join(", ").toStdString();

    focus(c->WinTblObj.get(), deal->Id());
    focus(c->WinTblDepChildObj.get(), products->Id());
    const Variant tbl = id("select TBL_ID from TBL where DEP_ID = :L and TBL_SID = 'Main'", {products->Id()});
    focus(c->WinTblChildTbl.get(), tbl);
    TWinTreeTbl *e = c->TblTreeChild.get();
    EXPECT_EQ(e->Obj(), obj("DEALPROD"));
    toggle(e, e->Item("DEALPROD_SHIP"));
    // A field of the deal, through the product's own link back to it.
    toggle(e, e->Item("DEAL_NUM", e->Item("DEAL_ID")));
    e->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    QStringList expected = before;
    expected.removeAll("К отгрузке");
    expected.insert(0, obj("DEALPROD")->GetFldByField("DEAL_ID")->Capt() + ">Номер");
    EXPECT_EQ(detailHeaders(), expected);
}

TEST_F(MDIConfigTest, NoFocusedObjectEmptiesTheRight)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"focus taken away", [&] { c->WinTblObj->vt->SetFocusedRow(-1); }},
        {"table read anew", [&] { c->WinTblObj->BtnReopenClick(); }},
        {"table closed", [&] { c->WinTblObj->Close(); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (!c->WinTblObj->IsOpen())
            c->WinTblObj->Open();
        focusEverything(c, obj("DEAL"), "DealProd");
        k.leave();
        EXPECT_TRUE(c->WinTblObj->FocusedRecId().isEmptyOrNull());
        EXPECT_EQ(c->WinTblObj->CurrentObj, nullptr);
        expectEmptyRight(c);
    }
}

TEST_F(MDIConfigTest, SecondRequestGivesTheSameWindow)
{
    TMDIConfig *first = open();
    ASSERT_NE(first, nullptr);
    focus(first->WinTblObj.get(), obj("DEAL")->Id());
    EXPECT_EQ(open(), first);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(area->subWindowList().size(), 1);
    // Brought back as it was left.
    EXPECT_EQ(first->WinTblObj->CurrentObj, obj("DEAL"));
}

TEST_F(MDIConfigTest, OnlyAnAdministratorGetsIt)
{
    ActAs("ivanov");
    db->CurrentUserAdmin = false;
    EXPECT_EQ(errorText([&] { list->Show(TMDIType::mtConfig, nullptr); }),
              "Окно \"Конфигуратор\" доступно только администратору.");
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(area->subWindowList().size(), 0);
}

TEST_F(MDIConfigTest, MissingSystemLayoutLeavesNoWindow)
{
    const QString objCapt = obj("OBJ")->Capt();
    struct Case {
        const char *sid;
        QString message;
    };
    const Case cases[] = {
        {"Obj", QStringLiteral("Для объекта \"%1\" не создана таблица.").arg(objCapt)},
        {"Fld", "Таблица не найдена."},
        {"ChildLink", "Таблица не найдена."},
        {"Tbl", "Таблица не найдена."},
        {"ParentLink", "Таблица не найдена."},
        {"Card", "Таблица не найдена."},
        {"DetBook", "Таблица не найдена."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sid);
        Exec({QStringLiteral("update TBL set TBL_SID = 'Gone%1' where TBL_SID = '%1'").arg(k.sid)});
        EXPECT_EQ(errorText([&] { list->Show(TMDIType::mtConfig, nullptr); }), k.message);
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(area->subWindowList().size(), 0);
        Exec({QStringLiteral("update TBL set TBL_SID = '%1' where TBL_SID = 'Gone%1'").arg(k.sid)});
    }
    // With the layouts back it opens.
    EXPECT_NE(open(), nullptr);
    EXPECT_EQ(list->Count(), 1);
}

// The objects and a focused object's fields are read whole when they open:
// a row a card then adds is in the table once, and ending the read
// transaction for a structure change leaves no row unread.
TEST_F(MDIConfigTest, ObjectsAndFieldsAreReadWhole)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    const int objects = int(Scalar("select count(*) from OBJ").toInt());
    EXPECT_EQ(int(c->WinTblObj->Count()), objects);
    EXPECT_FALSE(c->WinTblObj->IBSQLSelect->Open());
    c->WinTblObj->SetFocusRecId(obj("DEAL")->Id());
    ASSERT_EQ(c->WinTblObj->CurrentObj, obj("DEAL"));
    EXPECT_EQ(int(c->WinTblFld->Count()), obj("DEAL")->FldList.Count());
    EXPECT_FALSE(c->WinTblFld->IBSQLSelect->Open());
    db->RestartReadTransaction();
    EXPECT_EQ(int(c->WinTblObj->Count()), objects);
}

TEST_F(MDIConfigTest, ChangedDataReloadsWhatFollowsIt)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    focusEverything(c, obj("DEAL"), "DealProd");
    int raised = 0;
    c->OnObjChangeData = [&] { ++raised; };
    TFld *num = obj("DEAL")->GetFldByField("DEAL_NUM");
    const QString oldCapt = num->Capt();
    auto showsCapt = [](QTreeWidget *t, const QString &capt) {
        return !t->findItems(capt, Qt::MatchExactly | Qt::MatchRecursive, 0).isEmpty();
    };
    ASSERT_TRUE(showsCapt(c->TblTree->Tree, oldCapt));
    ASSERT_TRUE(showsCapt(c->WinCardConf->Tree, oldCapt));

    // Objects changed: the menu's hook runs, the layout and card views are
    // read anew, the field table too.
    num->SetCapt(QStringLiteral("Номер сделки"));
    const int extra = db->GetGenId("FLD_ID");
    Exec({QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_CAPT) values (%1, %2, "
                         "'DEAL_EXTRA', (select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = 'String'), "
                         "'Дополнительно')")
              .arg(extra)
              .arg(obj("DEAL")->Id())});
    ASSERT_FALSE(keys(c->WinTblFld.get()).contains(QString::number(extra)));
    c->WinTblObj->OnChangeData(c->WinTblObj.get());
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(showsCapt(c->TblTree->Tree, "Номер сделки"));
    EXPECT_TRUE(showsCapt(c->WinCardConf->Tree, "Номер сделки"));
    EXPECT_TRUE(c->WinTblFld->IsOpen());
    EXPECT_EQ(keys(c->WinTblFld.get()), sortedRows("select FLD_ID from FLD where OBJ_ID = :O", {obj("DEAL")->Id()}));
    EXPECT_TRUE(keys(c->WinTblFld.get()).contains(QString::number(extra)));

    // Fields changed: the columns and controls show it at once.
    num->SetCapt(QStringLiteral("№"));
    c->WinTblFld->OnChangeData(c->WinTblFld.get());
    EXPECT_TRUE(showsCapt(c->TblTree->Tree, "№"));
    EXPECT_TRUE(showsCapt(c->WinCardConf->Tree, "№"));
    EXPECT_EQ(raised, 1);

    // Links changed: the book's ticks are read anew.
    const Variant book = c->WinDetCheckList->DetBookId();
    ASSERT_FALSE(book.isEmptyOrNull());
    auto ticked = [&] {
        int n = 0;
        for (int i = 0; i < c->WinDetCheckList->Tree->topLevelItemCount(); ++i)
            n += c->WinDetCheckList->Tree->topLevelItem(i)->checkState(0) == Qt::Checked;
        return n;
    };
    const int before = ticked();
    ASSERT_GT(before, 0);
    Exec({QStringLiteral("delete from DETDEP where DETBOOK_ID = %1 and DEP_ID = (select DEP_ID from DEP where "
                         "DEP_SID = 'DealProd')")
              .arg(book.toInt())});
    c->WinTblDepChildObj->OnChangeData(c->WinTblDepChildObj.get());
    EXPECT_EQ(c->WinDetCheckList->DetBookId(), book);
    EXPECT_EQ(ticked(), before - 1);
    num->SetCapt(oldCapt);
}

}  // namespace

namespace {

// The child-links tab: a new detail link of a new object made with its
// card, a detail link of the parent; its delete-trigger
// flag switched off drops the trigger; deleting it drops its column.
TEST_F(MDIConfigTest, ADetailBookTickedOnItsTabIsWhatTheCardShows)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *deal = obj("DEAL");
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    TObjLink *payments = deal->ChildList.GetByChiObjTable("DEALPAYM");
    TObjLink *shipments = deal->ChildList.GetByChiObjTable("DEALSHIP");
    ASSERT_TRUE(products && payments && shipments);
    const QList<TObjLink *> all = cardTabs("DEAL");
    ASSERT_TRUE(all.contains(products) && all.contains(payments) && all.contains(shipments));
    TWinDetCheckList *l = c->WinDetCheckList.get();
    focus(c->WinTblObj.get(), deal->Id());
    // The object's first book and layout are focused with it, so the
    // editors beside them show their ticks at once.
    EXPECT_FALSE(l->DetBookId().isEmptyOrNull());
    EXPECT_EQ(l->DetBookId(), c->WinTblDetBook->FocusedRecId());
    EXPECT_TRUE(l->btSave->Enabled());
    EXPECT_FALSE(c->TblTree->TblId().isEmptyOrNull());
    EXPECT_EQ(c->TblTree->TblId(), c->WinTblTbl->FocusedRecId());

    // The object's books are listed; the focused one is ticked at once.
    const Variant book = id("select min(DETBOOK_ID) from DETBOOK where OBJ_ID = :O", {deal->Id()});
    focus(c->WinTblDetBook.get(), book);
    EXPECT_EQ(l->DetBookId(), book);
    EXPECT_TRUE(l->btSave->Enabled());
    const QStringList shown = checkLines(l);
    ASSERT_EQ(shown.size(), 3) << shown.join(", ").toStdString();
    for (const QString &line : shown)
        EXPECT_TRUE(line.endsWith("|1")) << line.toStdString();
    int payRow = -1;
    for (int i = 0; i < l->Tree->topLevelItemCount(); ++i)
        if (TWinDetCheckList::ItemLink(l->Tree->topLevelItem(i)) == payments)
            payRow = i;
    ASSERT_GE(payRow, 0);

    // Unticking the payments and saving with the keyboard drops their tab;
    // the others stay in their order.
    toggleRow(l, payRow);
    QTest::keyClick(l->Tree, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(errors, QStringList{});
    QList<TObjLink *> expected = all;
    expected.removeAll(payments);
    EXPECT_EQ(cardTabs("DEAL"), expected);
    EXPECT_EQ(Scalar("select count(*) from DETDEP where DETBOOK_ID = :B", {book}), Variant(2));

    // Nothing ticked: refused, nothing written, the ticks as they were.
    for (int i = 0; i < l->Tree->topLevelItemCount(); ++i)
        if (l->Tree->topLevelItem(i)->checkState(0) == Qt::Checked)
            toggleRow(l, i);
    const QStringList before = Rows("select * from DETDEP order by 1");
    l->btSave->Btn->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("не остаётся ни одной детали")) << errors[0].toStdString();
    errors.clear();
    EXPECT_EQ(Rows("select * from DETDEP order by 1"), before);
    for (const QString &line : checkLines(l))
        EXPECT_TRUE(line.endsWith("|0")) << line.toStdString();

    // No book focused: no boxes, nothing to save.
    c->WinTblDetBook->Close();
    l->SetDetBookId(Variant::null());
    EXPECT_FALSE(l->btSave->Enabled());
    for (const QString &line : checkLines(l))
        EXPECT_TRUE(line.endsWith("|-")) << line.toStdString();
    l->Save();
    EXPECT_EQ(Rows("select * from DETDEP order by 1"), before);

    // Ticked again: the payments come back where the links have them.
    l->SetDetBookId(book);
    toggleRow(l, payRow);
    l->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(cardTabs("DEAL"), all);
}

// The texts of a menu's actions, submenus by their titles.
QStringList menuTexts(const QMenu &m)
{
    QStringList r;
    for (QAction *a : m.actions())
        if (!a->isSeparator())
            r << a->text();
    return r;
}
QAction *menuAction(const QMenu &m, const QString &text)
{
    for (QAction *a : m.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

TEST_F(MDIConfigTest, ACardIsDesignedSavedAndShownAsTheObjectsCard)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *client = obj("CLIENT");
    focus(c->WinTblObj.get(), client->Id());
    TWinCardConf *d = c->WinCardConf.get();

    // A new layout through its card: its sizes and its root, nothing else.
    EXPECT_EQ(addThroughCard(c->WinTblCard.get(), "Клиент кратко", "Short"), 1);
    EXPECT_EQ(errors, QStringList{});
    const Variant cardId = id("select CARD_ID from CARD where OBJ_ID = :O and CARD_SID = 'Short'", {client->Id()});
    const int width = Scalar("select CARD_WIDTH from CARD where CARD_ID = :C", {cardId}).toInt();
    EXPECT_TRUE(width >= 240 && width <= 320 && width % 8 == 0) << width;
    EXPECT_EQ(d->CardId(), cardId);
    ASSERT_NE(d->WinCard(), nullptr);
    EXPECT_EQ(lines(d->Tree), cardLines(cardId));
    EXPECT_EQ(lines(d->Tree), QStringList{"0|Структура|" + db->CtrlTreeTypeToCapt(ctRoot) + "|"});
    EXPECT_TRUE(d->btSave->Enabled());

    // Fields from the menu: the first at the card's start, the next one row
    // below the focused one; a field with a control is no longer offered.
    auto addField = [&](const QString &capt) {
        std::unique_ptr<QMenu> m = d->BuildMenu();
        QAction *sub = menuAction(*m, "Добавить поле объекта");
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(sub->menu(), nullptr);
        QAction *a = menuAction(*sub->menu(), capt);
        ASSERT_NE(a, nullptr) << capt.toStdString();
        a->trigger();
    };
    auto where = [&](const char *field) {
        TWinCtrlTree *w = d->WinCard()->WinAtr->GetWinCtrlTreeByField(field);
        EXPECT_NE(w, nullptr) << field;
        if (!w)
            return QString();
        const TCtrlTree &n = *w->CtrlTree;
        return QString("%1,%2,%3|%4,%5")
            .arg(n.CLeft().toString(), n.CTop().toString(), n.CWidth().toString(), n.LLeft().toString(),
                 n.LTop().toString());
    };
    {
        std::unique_ptr<QMenu> m = d->BuildMenu();
        EXPECT_EQ(menuTexts(*m),
                  (QStringList{"Добавить поле объекта", "Добавить панель вкладок", "Добавить метку..."}));
        EXPECT_EQ(menuTexts(*menuAction(*m, "Добавить поле объекта")->menu()),
                  (QStringList{"Код", "Наименование", "ИНН", "Город", "Телефон", "Эл. почта"}));
    }
    addField("Наименование");
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(d->WinCard()->Width(), width);
    const int first = std::clamp(width - 96 - 8, 80, 240);
    EXPECT_EQ(where("CLIENT_NAME"), QString("96,8,%1|8,11").arg(first));
    addField("Город");
    EXPECT_EQ(where("CLIENT_CITY"), QString("96,30,%1|8,33").arg(first));
    EXPECT_EQ(d->Tree->currentItem()->text(2), "CLIENT_CITY");
    EXPECT_FALSE(menuTexts(*menuAction(*d->BuildMenu(), "Добавить поле объекта")->menu()).contains("Наименование"));
    // The live control is on the card, where the layout says.
    QWidget *cityEdit = d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_CITY")->WinControl;
    EXPECT_EQ(cityEdit->pos(), QPoint(96, 30));

    // A page control on the card (a field offers none), moved below the
    // city; a tab on it, a field on the tab.
    EXPECT_EQ(menuAction(*d->BuildMenu(), "Добавить панель вкладок"), nullptr);
    d->Tree->setCurrentItem(d->Tree->topLevelItem(0));
    menuAction(*d->BuildMenu(), "Добавить панель вкладок")->trigger();
    ASSERT_EQ(d->Tree->currentItem()->text(0), "Вкладки");
    const TCtrlTree &pages = *d->Focused()->CtrlTree;
    EXPECT_EQ(pages.CLeft(), Variant(8));
    EXPECT_EQ(pages.CTop(), Variant(8));
    EXPECT_EQ(pages.CHeight(), Variant(154));
    EXPECT_EQ(pages.CWidth(), Variant(width - 16));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(d->Tree, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(d->Tree, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages.CTop(), Variant(74));
    EXPECT_EQ(pages.CHeight(), Variant(176));
    EXPECT_EQ(d->Focused()->WinControl->geometry(), QRect(8, 74, width - 16, 176));
    // The card grows to show it.
    EXPECT_GE(d->WinCard()->HeightAtr(), 74 + 176 + 8);
    EXPECT_EQ(d->WinCard()->AtrPanel->height(), d->WinCard()->HeightAtr());
    answerInput("Связь");
    menuAction(*d->BuildMenu(), "Добавить вкладку...")->trigger();
    SetModalHook(nullptr);
    EXPECT_EQ(d->Tree->currentItem()->text(0), "Связь");
    addField("Телефон");
    EXPECT_EQ(
        where("CLIENT_PHONE"),
        QString("96,8,%1|8,11").arg(std::clamp(d->Focused()->ParentWinCtrlTree->WinControl->width() - 104, 80, 240)));
    EXPECT_EQ(errors, QStringList{});

    // Steps from the buttons and the keyboard; the label buttons move the
    // label alone.
    d->Tree->setCurrentItem(d->ItemOf(d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_CITY")->CtrlTree));
    QTest::keyClick(d->Tree, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(d->Tree, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    d->btLabelRigth->click();
    EXPECT_EQ(where("CLIENT_CITY"), QString("104,30,%1|24,33").arg(first + 8));
    EXPECT_EQ(cityEdit->pos(), QPoint(104, 30));
    EXPECT_FALSE(d->btHeightUp->isEnabled());
    // Read only when adding, for this card.
    EXPECT_TRUE(d->cbROAdd->isEnabled());
    d->cbROAdd->click();
    EXPECT_TRUE(d->Focused()->CtrlTree->ROAdd());
    // Developers' items are not offered.
    EXPECT_FALSE(menuTexts(*d->BuildMenu()).contains("Добавить кнопку..."));

    // Saved with Ctrl+S; the object's card opened by the layout shows it.
    QTest::keyClick(d->Tree, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(errors, QStringList{});
    const QStringList designed = lines(d->Tree);
    EXPECT_EQ(cardLines(cardId), designed);
    EXPECT_EQ(Scalar("select CARD_HEIGHTATR from CARD where CARD_ID = :C", {cardId}),
              Variant(d->WinCard()->HeightAtr()));
    {
        TWinCard k(host.get(), host.get(), nullptr);
        k.InitBySId(client, "Short");
        TWinCtrlTree *city = k.WinAtr->GetWinCtrlTreeByField("CLIENT_CITY");
        ASSERT_NE(city, nullptr);
        EXPECT_EQ(city->WinControl->pos(), QPoint(104, 30));
        EXPECT_EQ(city->WinControl->width(), first + 8);
        EXPECT_EQ(city->LabelControl->pos(), QPoint(24, 33));
        EXPECT_TRUE(city->CtrlTree->ROAdd());
        auto *tabs = k.Form->findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "Связь");
        EXPECT_NE(k.WinAtr->GetWinCtrlTreeByField("CLIENT_PHONE"), nullptr);
    }

    // On the card itself a click picks the control under it, and the arrows
    // move it.
    ASSERT_NE(d->DesignSurface, nullptr);
    QTest::mouseClick(d->DesignSurface, Qt::LeftButton, {}, QPoint(110, 35));
    ASSERT_NE(d->Focused(), nullptr);
    EXPECT_EQ(d->Focused()->CtrlTree->Fld(), client->GetFldByField("CLIENT_CITY"));
    QTest::keyClick(d->DesignSurface, Qt::Key_Down);
    QTest::keyClick(d->DesignSurface, Qt::Key_Up);
    QTest::keyClick(d->DesignSurface, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(where("CLIENT_CITY"), QString("104,30,%1|24,33").arg(first));
    QTest::keyClick(d->DesignSurface, Qt::Key_Right, Qt::ShiftModifier);
    // A click on no control picks the card.
    QTest::mouseClick(d->DesignSurface, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(d->Tree->currentItem(), d->Tree->topLevelItem(0));

    // The name deleted with Delete: offered again; the save warns that new
    // clients could not be saved, and No saves nothing.
    d->Tree->setCurrentItem(d->ItemOf(d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_NAME")->CtrlTree));
    QTest::keyClick(d->Tree, Qt::Key_Delete);
    EXPECT_EQ(d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_NAME"), nullptr);
    EXPECT_TRUE(menuTexts(*menuAction(*d->BuildMenu(), "Добавить поле объекта")->menu()).contains("Наименование"));
    QStringList asked;
    SetMsgDlgHook([&](QMessageBox &box) {
        asked << box.text();
        return QMessageBox::No;
    });
    d->btSave->Btn->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Наименование")) << asked[0].toStdString();
    EXPECT_EQ(cardLines(cardId), designed);
    SetMsgDlgHook([&](QMessageBox &) { return QMessageBox::Yes; });
    d->btSave->Btn->click();
    SetMsgDlgHook(nullptr);
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(cardLines(cardId), lines(d->Tree));
    EXPECT_FALSE(lines(d->Tree).filter("CLIENT_NAME").size() > 0);

    // Focusing the layout again reads what was stored.
    d->SetCardId(cardId);
    EXPECT_EQ(lines(d->Tree), cardLines(cardId));

    // A save that fails half-way writes nothing and keeps the edits, the
    // card's sizes included, for the next try.
    d->Tree->setCurrentItem(d->ItemOf(d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_CITY")->CtrlTree));
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(d->Tree, Qt::Key_Down, Qt::ControlModifier);
    const QStringList stored = Rows("select * from CARD where CARD_ID = :C", {cardId})
                               + Rows("select * from CTRLTREE where CARD_ID = :C order by 1", {cardId});
    const QStringList edited = lines(d->Tree);
    const Variant cityTop = d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_CITY")->CtrlTree->CTop();
    const Variant heightBefore = d->Card()->HeightAtr();
    SetMsgDlgHook([&](QMessageBox &) { return QMessageBox::Yes; });
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { d->btSave->Btn->click(); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(errors.size(), 1);
            errors.clear();
            EXPECT_EQ(Rows("select * from CARD where CARD_ID = :C", {cardId})
                          + Rows("select * from CTRLTREE where CARD_ID = :C order by 1", {cardId}),
                      stored);
            EXPECT_EQ(lines(d->Tree), edited);
            EXPECT_EQ(d->WinCard()->WinAtr->GetWinCtrlTreeByField("CLIENT_CITY")->CtrlTree->CTop(), cityTop);
            EXPECT_EQ(d->Card()->HeightAtr(), heightBefore);
        });
    SetMsgDlgHook(nullptr);
    EXPECT_EQ(errors, QStringList{});
    EXPECT_GT(statements, 2);
    EXPECT_EQ(Scalar("select CTRLTREE_CTOP from CTRLTREE where CARD_ID = :C and FLD_ID = :F",
                     {cardId, obj("CLIENT")->GetFldByField("CLIENT_CITY")->Id()}),
              cityTop);
    EXPECT_EQ(Scalar("select CARD_HEIGHTATR from CARD where CARD_ID = :C", {cardId}),
              Variant(d->WinCard()->HeightAtr()));

    // The card resized in the designer: in steps of 8 across and rows of 22
    // down, never smaller than its controls; dragging its lower right corner
    // does the same; saved at that size.
    TWinCard *k = d->WinCard();
    // Shown, so that the panels are laid out.
    area->show();
    c->GetForm()->showMaximized();
    for (int i = 0; i < c->pcConf->count(); ++i)
        if (c->pcConf->widget(i)->isAncestorOf(d->Tree))
            c->pcConf->setCurrentIndex(i);
    d->ResizeCard(width + 45, 500);
    EXPECT_EQ(k->Width(), (width + 45 + 4) / 8 * 8);
    EXPECT_EQ(k->HeightAtr(), 500);
    QApplication::processEvents();
    ASSERT_TRUE(k->Form->isVisible());
    EXPECT_EQ(k->AtrPanel->size(), QSize(k->Width(), 500));
    d->ResizeCard(width + 45, 512);
    EXPECT_EQ(k->HeightAtr(), 522);
    QApplication::processEvents();
    EXPECT_EQ(k->AtrPanel->height(), 522);
    d->ResizeCard(10, 10);
    int needW = 0, needH = 0;
    for (QWidget *w : k->AtrPanel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != d->DesignSurface) {
            needW = std::max(needW, w->geometry().right() + 1 + 8);
            needH = std::max(needH, w->geometry().bottom() + 1 + 8);
        }
    // The first sizes of the grid that hold the controls.
    EXPECT_GE(k->Width(), needW);
    EXPECT_LT(k->Width() - 8, needW);
    EXPECT_EQ(k->Width() % 8, 0);
    EXPECT_GE(k->HeightAtr(), needH);
    EXPECT_LT(k->HeightAtr() - 22, needH);
    EXPECT_EQ((k->HeightAtr() - 16) % 22, 0);
    const QPoint corner(k->Width() - 1, k->HeightAtr() - 1);
    QTest::mousePress(d->DesignSurface, Qt::LeftButton, {}, corner);
    QTest::mouseMove(d->DesignSurface, corner + QPoint(41, 50));
    QTest::mouseRelease(d->DesignSurface, Qt::LeftButton, {}, corner + QPoint(41, 50));
    EXPECT_EQ(k->Width(), (corner.x() + 41 + 4) / 8 * 8);
    EXPECT_EQ(k->HeightAtr(), (corner.y() + 50 - 5) / 22 * 22 + 16);
    // The name is still off the card: the warning is answered.
    SetMsgDlgHook([](QMessageBox &) { return QMessageBox::Yes; });
    d->btSave->Btn->click();
    SetMsgDlgHook(nullptr);
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(Scalar("select CARD_WIDTH || 'x' || CARD_HEIGHTATR from CARD where CARD_ID = :C", {cardId}),
              Variant(QString("%1x%2").arg(k->Width()).arg(k->HeightAtr())));
    // The client's card opened from its table has that size.
    TWinCard own(host.get(), host.get(), nullptr);
    own.InitBySId(client, "Short");
    EXPECT_EQ(own.Form->size(), QSize(k->Width(), k->HeightAtr() + own.WinBotBtns->Height()));
}

TEST_F(MDIConfigTest, TheDesignerKeepsReadOnlyFieldsAndDevelopersItemsInTheirPlace)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *goods = obj("PROD");
    focus(c->WinTblObj.get(), goods->Id());
    TWinCardConf *d = c->WinCardConf.get();
    ASSERT_NE(d->WinCard(), nullptr);
    auto pick = [&](const char *field) {
        TWinCtrlTree *w = d->WinCard()->WinAtr->GetWinCtrlTreeByField(field);
        if (!w) {
            // Not on the card yet: added from the card's menu.
            d->Tree->setCurrentItem(d->Tree->topLevelItem(0));
            std::unique_ptr<QMenu> m = d->BuildMenu();
            QAction *a =
                menuAction(*menuAction(*m, "Добавить поле объекта")->menu(), goods->GetFldByField(field)->Capt());
            EXPECT_NE(a, nullptr) << field;
            if (a)
                a->trigger();
            w = d->WinCard()->WinAtr->GetWinCtrlTreeByField(field);
        }
        EXPECT_NE(w, nullptr) << field;
        if (w)
            d->Tree->setCurrentItem(d->ItemOf(w->CtrlTree));
        return w;
    };

    // The group is always read only: a card cannot make it writable, and
    // its control comes read only.
    TWinCtrlTree *group = pick("PRODGRP_ID");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(d->cbROAdd->isEnabled());
    EXPECT_FALSE(d->cbROEdt->isEnabled());
    EXPECT_TRUE(group->CtrlTree->ROAdd());
    pick("PROD_NAME");
    EXPECT_TRUE(d->cbROAdd->isEnabled());
    EXPECT_TRUE(d->cbROEdt->isEnabled());

    // A label: no flags, renamed from its menu.
    answerInput("Товар");
    menuAction(*d->BuildMenu(), "Добавить метку...")->trigger();
    EXPECT_EQ(d->Focused()->CtrlTree->CtrlTreeType(), ctLabel);
    EXPECT_FALSE(d->cbROAdd->isEnabled());
    answerInput("Описание");
    menuAction(*d->BuildMenu(), "Переименовать метку...")->trigger();
    SetModalHook(nullptr);
    EXPECT_EQ(d->Focused()->LabelControl->text(), "ТоварОписание");
    EXPECT_EQ(d->Tree->currentItem()->text(0), "ТоварОписание");

    // Buttons, check boxes and string fields without a field, and renaming
    // a button, are for developers.
    for (const char *item : {"Добавить кнопку...", "Добавить флажок...", "Добавить поле строки..."})
        EXPECT_EQ(menuAction(*d->BuildMenu(), item), nullptr) << item;
    DevMode = true;
    answerInput("Печать");
    menuAction(*d->BuildMenu(), "Добавить кнопку...")->trigger();
    SetModalHook(nullptr);
    ASSERT_EQ(d->Focused()->CtrlTree->CtrlTreeType(), ctButtn);
    EXPECT_TRUE(d->cbROAdd->isEnabled());
    EXPECT_NE(menuAction(*d->BuildMenu(), "Переименовать кнопку..."), nullptr);
    DevMode = false;
    EXPECT_EQ(menuAction(*d->BuildMenu(), "Переименовать кнопку..."), nullptr);
    EXPECT_NE(menuAction(*d->BuildMenu(), "Удалить кнопку"), nullptr);
    EXPECT_EQ(errors, QStringList{});
}

// A card with detail tabs: the splitter between its fields and its tabs
// trades their heights in rows, and the layout is saved with both.
TEST_F(MDIConfigTest, TheDesignedSplitterSetsTheHeightsOfFieldsAndDetails)
{
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    TObj *deal = obj("DEAL");
    focus(c->WinTblObj.get(), deal->Id());
    TWinCardConf *d = c->WinCardConf.get();
    TWinCard *k = d->WinCard();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->Sp, nullptr);
    area->show();
    c->GetForm()->showMaximized();
    for (int i = 0; i < c->pcConf->count(); ++i)
        if (c->pcConf->widget(i)->isAncestorOf(d->Tree))
            c->pcConf->setCurrentIndex(i);
    QApplication::processEvents();
    const Variant cardId = d->CardId();
    const int total = k->HeightAtr() + k->HeightDet();
    const QSize form = k->Form->size();
    EXPECT_EQ(k->AtrPanel->height(), k->HeightAtr());
    EXPECT_EQ(k->DetPanel->height(), k->HeightDet());

    QWidget *h = k->Sp->handle(1);
    const QPoint grip(h->width() / 2, h->height() / 2);
    QTest::mousePress(h, Qt::LeftButton, {}, grip);
    QTest::mouseMove(h, grip + QPoint(0, 50));
    QTest::mouseRelease(h, Qt::LeftButton, {}, grip + QPoint(0, 50));
    QApplication::processEvents();
    const int atr = k->HeightAtr();
    EXPECT_EQ((atr - 16) % 22, 0) << atr;
    EXPECT_EQ(k->HeightAtr() + k->HeightDet(), total);
    EXPECT_EQ(k->Form->size(), form);
    EXPECT_EQ(k->AtrPanel->height(), atr);

    d->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(Scalar("select CARD_WIDTH || 'x' || CARD_HEIGHTATR || 'x' || CARD_HEIGHTDET from CARD where "
                     "CARD_ID = :C",
                     {cardId}),
              Variant(QString("%1x%2x%3").arg(k->Width()).arg(atr).arg(total - atr)));
    // The deal's card opens with them.
    TWinCard own(host.get(), host.get(), nullptr);
    own.InitById(cardId.toInt());
    EXPECT_EQ(own.HeightAtr(), atr);
    EXPECT_EQ(own.HeightDet(), total - atr);
    EXPECT_EQ(own.Form->size(), QSize(k->Width(), k->Height() - k->Form->findChild<QLabel *>("CaptionBar")->height()));
}

TEST_F(MDIConfigTest, ADetailLinkIsMadeSwitchedAndDeletedOnTheLinksTab)
{
    auto skladposColumns = [&] {
        return Rows("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'SKLADPOS'");
    };
    DevMode = true;
    auto make = [&](const char *capt, const char *table) {
        TAtrObj a;
        a.SetObj(obj("OBJ"));
        a.SetDefaultValues();
        a.GetByField("OBJ_CAPT")->SetValue(capt);
        a.GetByField("OBJ_CAPT2")->SetValue(capt);
        a.GetByField("OBJ_TEMPL")->SetValue("%s");
        a.GetByField("OBJ_REF")->SetValue(true);
        a.GetByField("OBJ_TABLE")->SetValue(table);
        return PostObj(a);
    };
    TObj *stock = make("Склад", "SKLAD");
    TObj *item = make("Позиции склада", "SKLADPOS");
    DevMode = false;
    TMDIConfig *c = open();
    ASSERT_NE(c, nullptr);
    focus(c->WinTblObj.get(), stock->Id());
    TWinTblDepChildObj *links = c->WinTblDepChildObj.get();
    ASSERT_EQ(links->ParentObj, stock);
    const QString trigger = "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_SKLAD_SKLADPOS_BD0'";

    SetModalHook([&](QDialog &dlg) {
        TWinCardChildDep *card = links->ActiveCard;
        EXPECT_NE(card, nullptr);
        if (!card)
            return int(QDialog::Rejected);
        EXPECT_EQ(card->WinAtr->GetWinCtrlTreeByField("FLD_CAPT_V")->Value(), Variant("Склад"));
        card->WinAtr->GetWinCtrlTreeByField("OBJ_ID_V")->SetValue(item->Id());
        card->WinAtr->GetWinCtrlTreeByField("DEP_DELTR")->SetValue(true);
        card->WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    links->BtnAddClick();
    EXPECT_EQ(errors, QStringList{});
    TObjLink *l = stock->ChildList.GetByChiObjTable("SKLADPOS");
    ASSERT_NE(l, nullptr);
    const QString column = l->ChildFld()->Field();
    EXPECT_EQ(Scalar(trigger), Variant(1));
    EXPECT_EQ(links->FocusedRecId(), Variant(l->Id()));
    EXPECT_EQ(links->CurrentObjLink, l);
    {
        TObjList fresh;
        fresh.Load();
        EXPECT_EQ(CatalogueDifferences(*db->ObjList, fresh) + CatalogueSchemaMismatches(*db), QStringList{});
    }
    // A detail link: offered in the detail books' check list, and a book
    // made on that tab and ticking it shows it as a tab of the card.
    EXPECT_TRUE(l->Det() && l->MainDep());
    EXPECT_EQ(l->ChildFld()->Obj(), item);
    TWinDetCheckList *checks = c->WinDetCheckList.get();
    ASSERT_EQ(checks->Tree->topLevelItemCount(), 1);
    EXPECT_EQ(TWinDetCheckList::ItemLink(checks->Tree->topLevelItem(0)), l);
    EXPECT_EQ(checkLines(checks), QStringList{"Позиции склада|-"});
    EXPECT_EQ(cardTabs("SKLAD"), QList<TObjLink *>{});
    EXPECT_EQ(addThroughCard(c->WinTblDetBook.get(), "Основной", "Main", true), 1);
    EXPECT_EQ(errors, QStringList{});
    const Variant book = id("select DETBOOK_ID from DETBOOK where OBJ_ID = :O and DETBOOK_SID = 'Main'", {stock->Id()});
    EXPECT_EQ(Scalar("select DETBOOK_CAPT || ' ' || DETBOOK_DEFAULT from DETBOOK where DETBOOK_ID = :B", {book}),
              Variant("Основной 1"));
    EXPECT_EQ(c->WinTblDetBook->FocusedRecId(), book);
    EXPECT_EQ(checkLines(checks), QStringList{"Позиции склада|0"});
    toggleRow(checks, 0);
    checks->btSave->Btn->click();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(cardTabs("SKLAD"), QList<TObjLink *>{l});

    // The trigger flag off: the trigger goes; the column stays.
    SetModalHook([&](QDialog &dlg) {
        TWinCardChildDep *card = links->ActiveCard;
        if (!card)
            return int(QDialog::Rejected);
        EXPECT_TRUE(card->WinAtr->GetWinCtrlTreeByField("OBJ_ID_V")->ReadOnly());
        card->WinAtr->GetWinCtrlTreeByField("DEP_DELTR")->SetValue(false);
        card->WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    links->BtnEditClick();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(Scalar(trigger), Variant(0));
    EXPECT_FALSE(l->DelTr());
    EXPECT_TRUE(skladposColumns().contains(column));

    // A link that a detail book shows is not deleted: the book names it.
    SetMsgDlgHook([](QMessageBox &) { return QMessageBox::Yes; });
    const QStringList rowsBefore = Rows("select * from DEP order by 1") + Rows("select * from DETDEP order by 1");
    links->WinToolBar->GetByBtnType(TBtnType::Del)->Btn->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("входит в набор деталей \"Основной\"")) << errors[0].toStdString();
    errors.clear();
    EXPECT_EQ(Rows("select * from DEP order by 1") + Rows("select * from DETDEP order by 1"), rowsBefore);
    EXPECT_EQ(stock->ChildList.GetByChiObjTable("SKLADPOS"), l);

    // Without the book, deleting the link drops its column and rows.
    c->WinTblDetBook->BtnDelClick();
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(Scalar("select count(*) from DETBOOK where OBJ_ID = :O", {stock->Id()}), Variant(0));
    EXPECT_EQ(checkLines(checks), QStringList{"Позиции склада|-"});
    links->BtnDelClick();
    SetMsgDlgHook(nullptr);
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(stock->ChildList.GetByChiObjTable("SKLADPOS"), nullptr);
    EXPECT_FALSE(skladposColumns().contains(column));
    EXPECT_EQ(Scalar("select count(*) from DEP D join FLD F on F.FLD_ID = D.FLD_ID where F.OBJ_ID = :O", {item->Id()}),
              Variant(0));
    EXPECT_EQ(checks->Tree->topLevelItemCount(), 0);
    TObjList fresh;
    fresh.Load();
    EXPECT_EQ(CatalogueDifferences(*db->ObjList, fresh) + CatalogueSchemaMismatches(*db), QStringList{});
}

}  // namespace

#include "catalogue/objlist.h"
#include "dbcreate/dbcreate.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/testdb.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/desksettings.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class WinTblTest : public UiSessionTest {
protected:
    void FreeWindows() override { tables.clear(); }
    TWinTbl *table(const char *objTable, const char *linkSId = nullptr)
    {
        auto t = std::make_unique<TWinTbl>(host.get(), host.get());
        TObj *o = objTable ? db->ObjList->GetObjByTable(objTable) : nullptr;
        TObjLink *link = linkSId ? db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId(linkSId) : nullptr;
        t->InitByUser(o, link, db->CurrentUserId, true);
        tables.push_back(std::move(t));
        return tables.back().get();
    }
    static bool enabled(TWinTbl *t, TBtnType b) { return t->WinToolBar->GetByBtnType(b)->Enabled(); }
    static Variant key(TWinTbl *t, int row) { return t->Rows().Value(row, t->SelectSQL->PKSQLFldIndex); }
    int newDealWithPayments(int n)
    {
        const int deal = db->GetGenId("DEAL_ID");
        QStringList sql{
            QStringLiteral("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID) values (%1, "
                           "'T-1', '2025-01-10', (select min(CLIENT_ID) from CLIENT), (select min(CURR_ID) "
                           "from CURR))")
                .arg(deal)};
        for (int i = 0; i < n; ++i)
            sql << QStringLiteral(
                       "insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_NUM, DEALPAYM_DATE, DEALPAYM_SUM) "
                       "values (gen_id(DEALPAYM_ID, 1), %1, 'P%2', '2025-01-11', 10)")
                       .arg(deal)
                       .arg(i);
        Exec(sql);
        return deal;
    }
    std::vector<std::unique_ptr<TWinTbl>> tables;
};

TEST_F(WinTblTest, RowsAreReadAsTheGridShowsThem)
{
    db->StartTransaction();
    FillBulkClients(*db, 10000);
    db->CommitTransaction();
    const int total = int(Scalar("select count(*) from CLIENT").toInt());
    TWinTbl *t = table("CLIENT");
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    t->Open();
    QApplication::processEvents();
    EXPECT_GT(t->Count(), 1);
    // One batch: a few screens, never the table.
    EXPECT_LE(t->Count(), 256) << "the table read far more rows than it shows";
    // Ctrl+End reads them all.
    t->vt->setFocus();
    QTest::keyClick(t->vt, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(t->Count(), total);

    // Focusing by key walks at most 100 rows, fetching as it goes.
    const Variant k40 = key(t, 39), k150 = key(t, 149);
    t->Close();
    t->Open();
    t->SetFocusRecId(int(k40.toInt()));
    EXPECT_EQ(t->FocusedIndex(), 39);
    EXPECT_EQ(t->FocusedRecId(), k40);
    t->SetFocusRecId(int(k150.toInt()));
    EXPECT_EQ(t->FocusedIndex(), 39);
}

TEST_F(WinTblTest, StoredMoneyIsShownExactlyInTheGrid)
{
    const Variant a = Scalar("select min(DEALPROD_ID) from DEALPROD");
    const Variant b = Scalar("select max(DEALPROD_ID) from DEALPROD");
    Exec(
        {QStringLiteral("update DEALPROD set DEALPROD_PRICE = 10000000000000000 where DEALPROD_ID = %1").arg(a.toInt()),
         QStringLiteral("update DEALPROD set DEALPROD_PRICE = -92233720368547758.07 where DEALPROD_ID = %1")
             .arg(b.toInt())});
    TWinTbl *t = table("DEALPROD");
    t->Open();
    t->GotoEnd();
    TFld *price = db->ObjList->GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_PRICE");
    ASSERT_TRUE(t->ColExist(price));
    int col = -1;
    for (int c = 0; c < int(t->vt->Model()->Columns().size()); ++c)
        if (static_cast<const TTblTree *>(t->vt->Model()->Columns()[size_t(c)].Tag)->Fld() == price)
            col = c;
    ASSERT_GE(col, 0);
    // Shown with both decimals and in groups of three (the locale's
    // separator), right-aligned; an editor starts from the plain number.
    const QString g = QLocale().groupSeparator();
    QStringList texts, edits;
    for (int r = 0; r < t->Count(); ++r)
        if (key(t, r) == a || key(t, r) == b) {
            const QModelIndex i = t->vt->Model()->index(r, col);
            texts << i.data(Qt::DisplayRole).toString();
            edits << i.data(Qt::EditRole).toString();
            EXPECT_EQ(texts.last(), t->CellText(r, col));
            EXPECT_TRUE(Qt::Alignment(i.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignRight);
        }
    texts.sort();
    edits.sort();
    EXPECT_EQ(texts, (QStringList{QString("-92 233 720 368 547 758,07").replace(' ', g),
                                  QString("10 000 000 000 000 000,00").replace(' ', g)}));
    EXPECT_EQ(edits, (QStringList{"-92233720368547758,07", "10000000000000000"}));
}

// Dates show whole and fit their column from the start.
TEST_F(WinTblTest, DateColumnsHoldAWholeDate)
{
    TWinTbl *t = table("DEAL");
    host->show();
    t->Open();
    const auto &cols = t->vt->Model()->Columns();
    int date = -1;
    for (int c = 0; c < int(cols.size()); ++c)
        if (cols[size_t(c)].Type == ftDate)
            date = c;
    ASSERT_GE(date, 0);
    ASSERT_GT(t->Count(), 0);
    const QString text = t->CellText(0, date);
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$").match(text).hasMatch()) << text.toStdString();
    EXPECT_GT(t->vt->horizontalHeader()->sectionSize(date), t->vt->fontMetrics().horizontalAdvance(text) + 6);
}

TEST_F(WinTblTest, EmptyTableButtonsAndDeveloperButton)
{
    TWinTbl *t = table(nullptr, "DealPaym");
    t->SetParentId(-1);
    t->Open();
    EXPECT_EQ(t->Count(), 0);
    EXPECT_TRUE(enabled(t, TBtnType::Add));
    EXPECT_TRUE(enabled(t, TBtnType::Reopen));
    EXPECT_FALSE(enabled(t, TBtnType::Edit));
    EXPECT_FALSE(enabled(t, TBtnType::Del));
    EXPECT_FALSE(t->WinToolBar->GetByBtnType(TBtnType::Close)->Visible());
    DevMode = true;
    TWinTbl *dev = table("CLIENT");
    EXPECT_TRUE(dev->WinToolBar->GetByBtnType(TBtnType::Close)->Visible());

    // A saved new record in an empty table is its only, focused row.
    const Variant paym = Scalar("select min(DEALPAYM_ID) from DEALPAYM");
    t->CardChange(int(paym.toInt()), true);
    EXPECT_EQ(t->Count(), 1);
    EXPECT_EQ(t->FocusedIndex(), 0);
    EXPECT_EQ(t->FocusedRecId(), paym);
    EXPECT_TRUE(enabled(t, TBtnType::Edit));
}

// Enter opens the focused row's card as a double click does (the keypad's
// Enter too); with Ctrl it opens nothing.
TEST_F(WinTblTest, EnterOpensTheFocusedRowsCard)
{
    TWinTbl *t = table("CLIENT");
    t->Open();
    ASSERT_GE(t->Count(), 3);
    int cards = 0;
    Variant opened;
    SetModalHook([&](QDialog &dlg) {
        ++cards;
        if (TWinCard *c = TWinCard::OfForm(&dlg))
            opened = c->WinAtr->RecId();
        return int(QDialog::Rejected);
    });
    t->vt->SetFocusedRow(2);
    QTest::keyClick(t->vt, Qt::Key_Return);
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(opened, key(t, 2));
    t->vt->SetFocusedRow(1);
    QTest::keyClick(t->vt, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(cards, 2);
    EXPECT_EQ(opened, key(t, 1));
    QTest::keyClick(t->vt, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(cards, 2);
}

TEST_F(WinTblTest, NewRecordTakesTheFocusedPlace)
{
    TWinTbl *t = table("CLIENT");
    t->Open();
    t->GotoEnd();
    ASSERT_GE(t->Count(), 4);
    const Variant oldThird = key(t, 2);
    t->vt->SetFocusedRow(2);
    const int id = db->GetGenId("CLIENT_ID");
    Exec({QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (%1, 'ООО «Новый»')").arg(id)});
    const int before = t->Count();
    t->CardChange(id, true);
    EXPECT_EQ(t->Count(), before + 1);
    EXPECT_EQ(key(t, 2), Variant(id));
    EXPECT_EQ(key(t, 3), oldThird);
    EXPECT_EQ(t->FocusedIndex(), 2);
    // The row shows the stored values.
    EXPECT_TRUE(t->Rows().Row(2).contains(Variant(QStringLiteral("ООО «Новый»"))));

    // An edited record is re-read in place.
    Exec({QStringLiteral("update CLIENT set CLIENT_NAME = 'ООО «Изменённый»' where CLIENT_ID = %1").arg(id)});
    t->CardChange(id, false);
    EXPECT_EQ(t->Count(), before + 1);
    EXPECT_TRUE(t->Rows().Row(2).contains(Variant(QStringLiteral("ООО «Изменённый»"))));
    t->vt->SetFocusedRow(-1);
    EXPECT_EQ(errorText([&] { t->CardChange(id, false); }), "TWinTbl.CardChange: Запись не выделена.");
}

TEST_F(WinTblTest, DeletingRowsMovesTheFocus)
{
    const int deal = newDealWithPayments(2);
    TWinTbl *t = table(nullptr, "DealPaym");
    t->SetParentId(deal);
    t->Open();
    t->GotoEnd();
    ASSERT_EQ(t->Count(), 2);
    QStringList asked;
    SetMsgDlgHook([&](QMessageBox &box) {
        asked << box.text();
        return QMessageBox::Yes;
    });
    t->vt->SetFocusedRow(1);
    t->BtnDelClick();
    EXPECT_EQ(asked, QStringList{"Удалить запись?"});
    EXPECT_EQ(t->Count(), 1);
    EXPECT_EQ(t->FocusedIndex(), 0);
    t->BtnDelClick();
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(t->FocusedIndex(), -1);
    EXPECT_FALSE(enabled(t, TBtnType::Edit));
    EXPECT_FALSE(enabled(t, TBtnType::Del));
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
}

TEST_F(WinTblTest, BooleanCellsAndEditableColumns)
{
    TWinTbl *t = table("CURR");
    t->Open();
    t->GotoEnd();
    TFld *base = db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_BASE");
    ASSERT_TRUE(t->ColExist(base));
    int col = -1;
    for (int c = 0; c < int(t->vt->Model()->Columns().size()); ++c)
        if (static_cast<const TTblTree *>(t->vt->Model()->Columns()[size_t(c)].Tag)->Fld() == base)
            col = c;
    ASSERT_GE(col, 0);
    QStringList texts;
    for (int r = 0; r < t->Count(); ++r)
        texts << t->CellText(r, col);
    EXPECT_EQ(texts.count("да"), 1);
    EXPECT_EQ(texts.count(""), t->Count() - 1);

    // Only an editable column takes typed text, and only into memory.
    TFld *name = db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_NAME");
    auto *m = t->vt->model();
    EXPECT_FALSE(m->flags(m->index(0, col)) & Qt::ItemIsEditable);
    ASSERT_TRUE(t->EditableColumn(name, true));
    int nameCol = -1;
    for (int c = 0; c < int(t->vt->Model()->Columns().size()); ++c)
        if (static_cast<const TTblTree *>(t->vt->Model()->Columns()[size_t(c)].Tag)->Fld() == name)
            nameCol = c;
    EXPECT_TRUE(m->flags(m->index(0, nameCol)) & Qt::ItemIsEditable);
    m->setData(m->index(0, nameCol), "Новое имя", Qt::EditRole);
    Variant v;
    t->GetDataByIndexFld(0, name, v);
    EXPECT_EQ(v, Variant("Новое имя"));
    // Check boxes appear on request and are walked in grid order.
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::CheckStateRole).isValid());
    t->SetCheckSupport(true);
    EXPECT_TRUE(m->data(m->index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_TRUE(t->GetFirstChecked().isNull());
    ASSERT_GE(t->Count(), 3);
    t->vt->Model()->SetCheckState(0, Qt::Checked);
    t->vt->Model()->SetCheckState(2, Qt::Checked);
    EXPECT_EQ(t->GetFirstChecked(), key(t, 0));
    EXPECT_EQ(t->GetNextChecked(), key(t, 2));
    EXPECT_TRUE(t->GetNextChecked().isNull());

    TFld *notShown = db->ObjList->GetObjByTable("DEAL")->GetFldByField("DEAL_NUM");
    EXPECT_FALSE(t->EditableColumn(notShown, true));
    EXPECT_EQ(errorText([&] { t->GetDataByIndexFld(0, notShown, v); }),
              "GetDataByIndexFld: В таблице объекта \"Валюта\" не найдено поле \"Номер\".");
}

TEST_F(WinTblTest, OpeningAnOpenTableShowsEachRowOnce)
{
    const int total = int(Scalar("select count(*) from CLIENT").toInt());
    ASSERT_GT(total, 1);
    TWinTbl *t = table("CLIENT");
    t->Open();
    t->GotoEnd();
    ASSERT_EQ(t->Count(), total);
    // Opened again once read to the end, and again while rows are still to be read.
    t->Open();
    t->GotoEnd();
    EXPECT_TRUE(t->IsOpen());
    EXPECT_EQ(t->Count(), total);
    EXPECT_EQ(t->vt->RowCount(), total);
    t->Open();
    t->Open();
    t->GotoEnd();
    EXPECT_EQ(t->Count(), total);
    EXPECT_EQ(t->vt->RowCount(), total);
    QSet<qint64> keys;
    for (int r = 0; r < t->Count(); ++r)
        keys.insert(key(t, r).toInt());
    EXPECT_EQ(keys.size(), total);
    EXPECT_EQ(t->FocusedIndex(), -1);
}

TEST_F(WinTblTest, ClosingRaisesTheFocusChangeOnce)
{
    TWinTbl *t = table("CLIENT");
    int calls = 0;
    Variant seen;
    t->OnChangeFocus = [&] {
        ++calls;
        seen = t->FocusedRecId();
    };
    t->Open();
    t->GotoEnd();
    ASSERT_GE(t->Count(), 2);
    t->vt->SetFocusedRow(1);
    ASSERT_EQ(t->FocusedRecId(), key(t, 1));
    ASSERT_GE(calls, 1);
    EXPECT_EQ(seen, key(t, 1));
    ASSERT_TRUE(enabled(t, TBtnType::Edit));
    const int before = calls;
    t->Close();
    EXPECT_EQ(calls, before + 1);
    // The listener already saw that no row is focused.
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(t->FocusedRecId().isNull());
    EXPECT_EQ(t->FocusedIndex(), -1);
    EXPECT_FALSE(t->FocusedRow);
    EXPECT_FALSE(enabled(t, TBtnType::Edit));
    EXPECT_FALSE(enabled(t, TBtnType::Del));
    EXPECT_FALSE(enabled(t, TBtnType::Reopen));
}

TEST_F(WinTblTest, PermissionsAreCheckedWhenButtonsAreUsed)
{
    // Ivanov may only read the cards of deals his colleagues own.
    ActAs("ivanov");
    const Variant petrova = Scalar("select USR_ID from USR where USR_LOGIN = 'petrova'");
    const Variant deal = Scalar("select min(DEAL_ID) from DEAL where USR_ID = :U", {petrova});
    ASSERT_FALSE(deal.isEmptyOrNull());
    TWinTbl *t = table("DEAL");
    t->Open();
    t->GotoEnd();
    t->SetFocusRecId(int(deal.toInt()));
    ASSERT_EQ(t->FocusedRecId(), deal);
    bool asked = false;
    SetMsgDlgHook([&](QMessageBox &) {
        asked = true;
        return QMessageBox::Yes;
    });
    EXPECT_EQ(errorText([&] { t->BtnDelClick(); }), "У вас нет доступа удалить эту запись.");
    EXPECT_FALSE(asked);
    EXPECT_EQ(Scalar("select count(*) from DEAL where DEAL_ID = :D", {deal}), Variant(1));

    // A system object is deleted without any rights check: only the question.
    ActAs("sidorov");
    TWinTbl *sys = table("FKRULE");
    sys->Open();
    SetMsgDlgHook([&](QMessageBox &) {
        asked = true;
        return QMessageBox::No;
    });
    sys->vt->SetFocusedRow(0);
    sys->BtnDelClick();
    EXPECT_TRUE(asked);
    EXPECT_EQ(Scalar("select count(*) from FKRULE"), Variant(3));
}

}  // namespace

namespace {

// Qt's own checker watches the model through everything the window does
// to its rows: fetching, reading all, a new and a changed record, a
// deletion, check boxes, closing and opening again.
TEST_F(WinTblTest, TheModelKeepsQtsRules)
{
    db->StartTransaction();
    FillBulkClients(*db, 1000);
    db->CommitTransaction();
    TWinTbl *t = table("CLIENT");
    QAbstractItemModelTester tester(t->vt->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    host->show();
    t->SetCheckSupport(true);
    t->Open();
    const int first = t->Count();
    QApplication::processEvents();
    const int shown = t->Count();
    t->vt->verticalScrollBar()->setValue(t->vt->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(t->Count(), shown);
    t->vt->Model()->SetCheckState(1, Qt::Checked);
    EXPECT_EQ(t->GetFirstChecked(), key(t, 1));
    t->GotoEnd();
    const int all = t->Count();
    // A new client takes the focused place; a changed one is read again.
    t->vt->SetFocusedRow(2);
    const Variant id = db->GetGenId("CLIENT_ID");
    Exec({QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (%1, 'ООО «Проверка»')").arg(id.toInt())});
    t->CardChange(id.toInt(), true);
    EXPECT_EQ(t->Count(), all + 1);
    EXPECT_EQ(t->FocusedIndex(), 2);
    EXPECT_EQ(t->FocusedRecId(), id);
    // The check marks stay with their rows.
    EXPECT_EQ(t->vt->Model()->CheckState(1), Qt::Checked);
    EXPECT_EQ(t->vt->Model()->CheckState(2), Qt::Unchecked);
    Exec({QStringLiteral("update CLIENT set CLIENT_NAME = 'ООО «Проверка-2»' where CLIENT_ID = %1").arg(id.toInt())});
    t->CardChange(id.toInt(), false);
    EXPECT_TRUE(t->Rows().Row(2).contains(Variant(QStringLiteral("ООО «Проверка-2»"))));
    t->vt->SetFocusedRow(1);
    t->RemoveFocusedRow();
    EXPECT_EQ(t->Count(), all);
    EXPECT_EQ(t->FocusedRecId(), id);
    EXPECT_TRUE(t->GetFirstChecked().isNull());
    t->BtnReopenClick();
    EXPECT_EQ(t->Count(), first);
}

// Ctrl+End on many rows reads them between events; the progress box's
// button stops the reading and what was read stays; Ctrl+End again reads
// the rest.
TEST_F(WinTblTest, ReadingAllRowsCanBeStopped)
{
    db->StartTransaction();
    FillBulkClients(*db, 60000);
    db->CommitTransaction();
    const int total = int(Scalar("select count(*) from CLIENT").toInt());
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    int batches = 0;
    QString shown;
    t->ReadAllHook = [&](QProgressDialog &p) {
        ++batches;
        shown = p.labelText();
        p.cancel();
    };
    QTest::keyClick(t->vt, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(batches, 1);
    const int read = t->Count();
    EXPECT_GT(read, 256);
    EXPECT_LT(read, total);
    EXPECT_EQ(shown, QStringLiteral("Прочитано строк: %1").arg(QLocale().toString(read)));
    // The rows read are whole and in order of the select.
    EXPECT_FALSE(key(t, read - 1).isNull());
    t->ReadAllHook = [&](QProgressDialog &) { ++batches; };
    QTest::keyClick(t->vt, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(t->Count(), total);
    EXPECT_GT(batches, 1);
    QSet<qint64> keys;
    for (int r = 0; r < t->Count(); ++r)
        keys.insert(key(t, r).toInt());
    EXPECT_EQ(keys.size(), total);
}

// Scrolled to the bottom of what was read while more rows can come: more
// are read at once, so the thumb never sits at the end of a table that
// goes on.
TEST_F(WinTblTest, TheScrollBarIsNeverAtTheEndWhileRowsCanCome)
{
    db->StartTransaction();
    FillBulkClients(*db, 5000);
    db->CommitTransaction();
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    QApplication::processEvents();
    QScrollBar *sb = t->vt->verticalScrollBar();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int before = t->Count();
        sb->setValue(sb->maximum());
        QApplication::processEvents();
        EXPECT_GT(t->Count(), before);
        EXPECT_LT(sb->value(), sb->maximum());
    }
    t->GotoEnd();
    QApplication::processEvents();
    sb->setValue(sb->maximum());
    EXPECT_EQ(sb->value(), sb->maximum());
}

}  // namespace

namespace {

// Two desks on one client: the card of this desk is open while the other
// changes and saves the same field. OK then stops with a box naming the
// field, its value now and the one typed here; Отмена keeps the card open
// and writes nothing; "Взять их" shows their value in the field and keeps
// the card open; OK then saves the rest; "Записать мои" writes over theirs.
// A field only the other desk changed is never written over.
TEST_F(WinTblTest, ACardNeverSavesSilentlyOverAnotherUsersChange)
{
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    ASSERT_GT(t->Count(), 0);
    t->vt->SetFocusedRow(0);
    const int id = int(key(t, 0).toInt());
    auto stored = [&](const char *field) {
        return Scalar(QString("select %1 from CLIENT where CLIENT_ID = %2").arg(field).arg(id));
    };
    OtherDesk other(dbPath);
    QStringList boxes;
    std::vector<QMessageBox::StandardButton> answers;
    SetMsgDlgHook([&](QMessageBox &box) {
        boxes << box.text();
        QStringList captions;
        for (QAbstractButton *b : box.buttons())
            captions << b->text();
        EXPECT_TRUE(captions.contains("&Записать мои")) << captions.join(",").toStdString();
        EXPECT_TRUE(captions.contains("&Взять их"));
        if (answers.empty())
            return QMessageBox::Cancel;
        const QMessageBox::StandardButton a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    auto ok = [](QDialog &dlg) {
        for (auto *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                QTest::mouseClick(b, Qt::LeftButton);
    };
    const QString nameCapt = db->ObjList->GetObjByTable("CLIENT")->GetFldByField("CLIENT_NAME")->Capt();
    SetModalHook([&](QDialog &dlg) {
        TWinCard *c = TWinCard::OfForm(&dlg);
        EXPECT_NE(c, nullptr);
        if (!c)
            return int(QDialog::Rejected);
        ctrl(*c, "CLIENT_NAME")->Edit->setText("Имя с этого места");
        other.Run(QString("update CLIENT set CLIENT_NAME = 'Имя с другого места', CLIENT_PHONE = '+7 222' where "
                          "CLIENT_ID = %1")
                      .arg(id));
        ok(dlg);  // answered Отмена
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(stored("CLIENT_NAME"), Variant("Имя с другого места"));
        answers = {QMessageBox::No};
        ok(dlg);  // their value is taken
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(ctrl(*c, "CLIENT_NAME")->Edit->text(), "Имя с другого места");
        ctrl(*c, "CLIENT_CITY")->Edit->setText("Вологда");
        ok(dlg);  // nothing in the way now
        return dlg.result();
    });
    t->BtnEditClick();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains("\"" + nameCapt + "\": сейчас «Имя с другого места», у вас «Имя с этого места»"))
        << boxes[0].toStdString();
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Имя с другого места"));
    EXPECT_EQ(stored("CLIENT_CITY"), Variant("Вологда"));
    EXPECT_EQ(stored("CLIENT_PHONE"), Variant("+7 222"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // Mine over theirs.
    boxes.clear();
    SetModalHook([&](QDialog &dlg) {
        TWinCard *c = TWinCard::OfForm(&dlg);
        if (!c)
            return int(QDialog::Rejected);
        ctrl(*c, "CLIENT_CITY")->Edit->setText("Тверь");
        other.Run(QString("update CLIENT set CLIENT_CITY = 'Кострома' where CLIENT_ID = %1").arg(id));
        answers = {QMessageBox::Yes};
        ok(dlg);
        return dlg.result();
    });
    t->BtnEditClick();
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(stored("CLIENT_CITY"), Variant("Тверь"));
    EXPECT_EQ(stored("CLIENT_PHONE"), Variant("+7 222"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

class WinTblFindTest : public WinTblTest {
protected:
    // The texts of a grid column, row by row.
    static QStringList column(TWinTbl *t, int c)
    {
        QStringList r;
        for (int i = 0; i < t->Count(); ++i)
            r << t->CellText(i, c);
        return r;
    }
    static int columnOf(TWinTbl *t, const char *field)
    {
        const auto &cols = t->vt->Model()->Columns();
        for (int c = 0; c < int(cols.size()); ++c)
            if (static_cast<const TTblTree *>(cols[size_t(c)].Tag)->Fld()->Field() == QLatin1String(field))
                return c;
        return -1;
    }
    static void clickHeader(TWinTbl *t, int c)
    {
        QHeaderView *h = t->vt->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    }
};

// A header click sorts in the database: ascending, then descending, then
// the layout's order again, with the arrow on the header.
TEST_F(WinTblFindTest, AHeaderClickSortsTheRows)
{
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    t->GotoEnd();
    const int name = columnOf(t, "CLIENT_NAME");
    ASSERT_GE(name, 0);
    QStringList keys;
    for (int i = 0; i < t->Count(); ++i)
        keys << key(t, i).toString(QLocale::c());
    const QStringList byDb = [&] {
        QStringList r;
        for (const QString &row : Rows("select CLIENT_NAME from CLIENT order by CLIENT_NAME, CLIENT_ID"))
            r << row;
        return r;
    }();
    clickHeader(t, name);
    t->GotoEnd();
    EXPECT_EQ(t->SortColumn(), name);
    EXPECT_TRUE(t->vt->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(column(t, name), byDb);
    clickHeader(t, name);
    t->GotoEnd();
    EXPECT_TRUE(t->SortDescending());
    QStringList reversed = byDb;
    std::reverse(reversed.begin(), reversed.end());
    // Equal names keep the key's direction too; the names read the same.
    EXPECT_EQ(column(t, name), reversed);
    EXPECT_EQ(t->vt->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(t, name);
    t->GotoEnd();
    EXPECT_EQ(t->SortColumn(), -1);
    EXPECT_FALSE(t->vt->horizontalHeader()->isSortIndicatorShown());
    QStringList again;
    for (int i = 0; i < t->Count(); ++i)
        again << key(t, i).toString(QLocale::c());
    EXPECT_EQ(again, keys);
}

// The search box narrows the rows to those with the text in a visible text
// column, whatever its case; Escape brings every row back; Ctrl+F reaches
// the box from the grid.
TEST_F(WinTblFindTest, TheSearchBoxNarrowsTheRows)
{
    TWinTbl *t = table("CLIENT");
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    t->Open();
    t->GotoEnd();
    const int all = t->Count();
    // The expected rows, found in what the grid shows.
    const QString name =
        Scalar("select first 1 CLIENT_NAME from CLIENT where CLIENT_NAME similar to '%[а-яА-Я]{5}%'").toString();
    ASSERT_GE(name.size(), 8);
    const QString part = name.mid(name.size() / 2 - 2, 4).toUpper();
    int expected = 0;
    for (int i = 0; i < all; ++i) {
        bool hit = false;
        for (int c = 0; c < int(t->vt->Model()->Columns().size()); ++c) {
            const TFld *f = static_cast<const TTblTree *>(t->vt->Model()->Columns()[size_t(c)].Tag)->Fld();
            hit = hit || (IsTextFld(f) && t->CellText(i, c).contains(part, Qt::CaseInsensitive));
        }
        expected += hit;
    }
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, all);
    t->vt->setFocus();
    QTest::keyClick(t->vt, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(t->edSearch->hasFocus());
    for (const QChar ch : part)
        QTest::sendKeyEvent(QTest::Click, t->edSearch, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::keyClick(t->edSearch, Qt::Key_Return);
    EXPECT_EQ(t->SearchText(), part);
    t->GotoEnd();
    EXPECT_EQ(t->Count(), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    QTest::keyClick(t->edSearch, Qt::Key_Escape);
    QApplication::processEvents();
    QTest::qWait(400);
    EXPECT_EQ(t->SearchText(), QString());
    t->GotoEnd();
    EXPECT_EQ(t->Count(), all);
    // Text that is in no row: an empty grid, nothing changed.
    t->SetSearchText("'); delete from CLIENT; --");
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(Scalar("select count(*) from CLIENT").toInt(), all);
}

// Export writes every row as the grid is sorted and searched, not only the
// rows read; stopped, it leaves no file.
TEST_F(WinTblFindTest, ExportWritesTheRowsAsShown)
{
    db->StartTransaction();
    FillBulkClients(*db, 3000);
    db->CommitTransaction();
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    const int name = columnOf(t, "CLIENT_NAME");
    t->SortBy(name);
    t->SortBy(name);  // descending
    t->SetSearchText("1");
    const int read = t->Count();
    const QString path = TestTmpDir() + "/clients.csv";
    ASSERT_TRUE(t->ExportTo(path));
    EXPECT_EQ(t->Count(), read);  // the grid kept its place
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    ASSERT_EQ(lines.takeLast(), QString());
    QStringList headers;
    for (const auto &c : t->vt->Model()->Columns())
        headers << c.Caption;
    EXPECT_EQ(lines.takeFirst(), headers.join(';'));
    t->GotoEnd();
    ASSERT_GT(t->Count(), 256);
    ASSERT_EQ(lines.size(), t->Count());
    for (int i = 0; i < t->Count(); i += 97)
        EXPECT_EQ(lines[i].split(';')[name], t->CellText(i, name)) << i;
    // Stopped at the first batch: no file, no temporary.
    const QString stopped = TestTmpDir() + "/stopped.xlsx";
    t->ReadAllHook = [](QProgressDialog &p) { p.cancel(); };
    EXPECT_FALSE(t->ExportTo(stopped));
    EXPECT_FALSE(QFile::exists(stopped));
    EXPECT_EQ(QDir(TestTmpDir()).entryList({"*stopped*"}, QDir::AllEntries | QDir::Hidden), QStringList{});
}

// Totals come on request: the number of rows and the sums of the number
// columns of every row of the select (not only those read), again after a
// search; a sum the server cannot make is reported and shows no figure;
// switched off, they go.
TEST_F(WinTblFindTest, TotalsOnRequest)
{
    QStringList deals;
    for (int i = 0; i < 400; ++i)
        deals << QString("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID, DEAL_SUM) values "
                         "(gen_id(DEAL_ID, 1), 'Б-%1', '2025-02-01', (select min(CLIENT_ID) from CLIENT), (select "
                         "min(CURR_ID) from CURR), (select USR_ID from USR where USR_LOGIN = 'ivanov'), %2)")
                     .arg(i)
                     .arg(QString::number(1000 + i * 1000) + ".25");
    Exec(deals);
    ActAs("ivanov");
    TWinTbl *t = table("DEAL");
    host->show();
    t->Open();
    QApplication::processEvents();
    const int sum = columnOf(t, "DEAL_SUM"), num = columnOf(t, "DEAL_NUM");
    ASSERT_GE(sum, 0);
    EXPECT_FALSE(t->TotalsShown());
    auto *btn = host->findChild<QToolButton *>("btnTotals");
    ASSERT_NE(btn, nullptr);
    EXPECT_FALSE(btn->isChecked());
    QTest::mouseClick(btn, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(t->TotalsShown());
    EXPECT_TRUE(btn->isChecked());

    // What the totals say against every row read and added up here.
    auto check = [&](const char *what, bool partly) {
        SCOPED_TRACE(what);
        const int before = t->Count();
        const QString count = t->TotalsCountText(), total = t->TotalText(sum);
        t->GotoEnd();
        if (partly) {
            EXPECT_LT(before, t->Count()) << "the totals must not need every row read";
        }
        Decimal all(0, 2);
        const int colNum = t->vt->Model()->Columns()[size_t(sum)].ColNum;
        for (int r = 0; r < t->Count(); ++r)
            if (const Variant v = t->Rows().Value(r, colNum); !v.isEmptyOrNull())
                all = all + v.toDecimal();
        EXPECT_EQ(count, "Строк: " + QLocale().toString(t->Count()));
        EXPECT_EQ(total, all.toDisplayString(2));
        EXPECT_EQ(t->TotalText(num), QString());  // a text column has none
    };
    check("all the deals Ivanov may see", true);
    t->SetSearchText("Б-3");  // Б-3, Б-30..Б-39, Б-300..Б-399
    QApplication::processEvents();
    check("searched", false);
    EXPECT_EQ(t->Count(), 111);

    // More than the sum can hold.
    Exec({"update DEAL set DEAL_SUM = 92233720368547758.07 where DEAL_NUM in ('Б-300', 'Б-301')"});
    errors.clear();
    t->BtnReopenClick();
    QApplication::processEvents();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удалось посчитать итоги таблицы.")) << errors[0].toStdString();
    EXPECT_EQ(t->TotalsCountText(), "Итоги не посчитаны");
    EXPECT_EQ(t->TotalText(sum), QString());
    EXPECT_GT(t->Count(), 0);  // the rows are there all the same

    QTest::mouseClick(btn, Qt::LeftButton);
    EXPECT_FALSE(t->TotalsShown());
    EXPECT_FALSE(btn->isChecked());
    errors.clear();
    t->BtnReopenClick();
    QApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty());
}

// What the user arranged stays for the next opening of the same layout by
// the same user (widths, order of columns, sort, totals) and the export
// follows the order shown; another user starts from the layout's own
// arrangement; settings that make no sense are passed over.
TEST_F(WinTblFindTest, TheArrangementIsRememberedPerUserAndLayout)
{
    TWinTbl *t = table("DEAL");
    host->show();
    t->Open();
    const int num = columnOf(t, "DEAL_NUM"), sum = columnOf(t, "DEAL_SUM");
    ASSERT_GT(sum, 0);
    QHeaderView *h = t->vt->horizontalHeader();
    const int defaultWidth = h->sectionSize(num);
    h->resizeSection(num, 173);
    h->moveSection(h->visualIndex(sum), 0);
    clickHeader(t, sum);
    clickHeader(t, sum);
    QTest::mouseClick(host->findChild<QToolButton *>("btnTotals"), Qt::LeftButton);
    ASSERT_TRUE(t->SortDescending());
    const int tbl = t->Tbl->Id();
    tables.clear();  // closed a moment after the last change: kept all the same

    TWinTbl *again = table("DEAL");
    again->Open();
    QApplication::processEvents();
    QHeaderView *h2 = again->vt->horizontalHeader();
    EXPECT_EQ(h2->sectionSize(num), 173);
    EXPECT_EQ(h2->visualIndex(sum), 0);
    EXPECT_EQ(again->SortColumn(), sum);
    EXPECT_TRUE(again->SortDescending());
    EXPECT_TRUE(h2->isSortIndicatorShown());
    EXPECT_TRUE(again->TotalsShown());
    EXPECT_FALSE(again->TotalsCountText().isEmpty());
    again->GotoEnd();
    const QStringList byDb = Rows("select DEAL_NUM from DEAL order by DEAL_SUM desc, DEAL_ID desc");
    EXPECT_EQ(column(again, num), byDb);
    // The export's columns come in the order shown.
    const QString path = TestTmpDir() + "/deals.csv";
    ASSERT_TRUE(again->ExportTo(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList header = QString::fromUtf8(f.readLine().mid(3)).trimmed().split(';');
    const auto &cols = again->vt->Model()->Columns();
    ASSERT_EQ(header.size(), qsizetype(cols.size()));
    for (int v = 0; v < h2->count(); ++v)
        EXPECT_EQ(header[v], cols[size_t(h2->logicalIndex(v))].Caption) << v;
    // Changes made a moment ago are written after that moment too.
    h2->resizeSection(num, 150);
    QTest::qWait(700);
    {
        std::unique_ptr<QSettings> s = DeskSettings();
        EXPECT_TRUE(s->value(QString("table-%1/columns").arg(tbl)).toStringList().join(",").contains(":150"));
    }
    tables.clear();

    // Another user: the layout's own arrangement.
    ActAs("ivanov");
    TWinTbl *other = table("DEAL");
    ASSERT_EQ(other->Tbl->Id(), tbl);
    other->Open();
    EXPECT_EQ(other->vt->horizontalHeader()->sectionSize(num), defaultWidth);
    EXPECT_EQ(other->vt->horizontalHeader()->visualIndex(sum), sum);
    EXPECT_EQ(other->SortColumn(), -1);
    EXPECT_FALSE(other->TotalsShown());
    tables.clear();

    // Nonsense in the settings: the layout's own arrangement, no error.
    ActAs("admin");
    {
        std::unique_ptr<QSettings> s = DeskSettings();
        s->setValue(QString("table-%1/columns").arg(tbl), QStringList{"x:y", "99999:50", ":", "", "1:2:3"});
        s->setValue(QString("table-%1/sort").arg(tbl), "abc");
        s->setValue(QString("table-%1/totals").arg(tbl), "maybe");
    }
    errors.clear();
    TWinTbl *odd = table("DEAL");
    odd->Open();
    QApplication::processEvents();
    EXPECT_EQ(odd->vt->horizontalHeader()->sectionSize(num), defaultWidth);
    EXPECT_EQ(odd->SortColumn(), -1);
    EXPECT_FALSE(odd->TotalsShown());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace

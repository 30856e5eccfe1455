/*
 * Checks the detail tab book of a card against the test database. The fixture keeps the book in a
 * unique_ptr and releases it through the FreeWindows override. The first test uses DEAL, whose
 * stored book gives three tabs. It enables the add buttons before SetParentId and Open. It then
 * checks each tab's rows against a count query on that tab's foreign key, and watches a deletion
 * reach OnAfterChange. The second test covers an object with no book and a tab whose link has no
 * table layout.
 */
#include "catalogue/objlist.h"
#include "layout/detbook.h"
#include "ui/data/windetbook.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QVBoxLayout>

namespace {

class WinDetBookTest : public UiSessionTest {
protected:
    // The book is released here, through the FreeWindows override that UiSessionTest declares.
    void FreeWindows() override { book.reset(); }
    std::unique_ptr<TWinDetBook> book;
};

TEST_F(WinDetBookTest, TabsFollowTheStoredBookAndTheParentKey)
{
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    book = std::make_unique<TWinDetBook>(host.get(), host.get());
    book->Init(deal, db->CurrentUserId);
    ASSERT_NE(book->pc, nullptr);
    // The tab count must equal the number of links in the stored book. For DEAL that book holds
    // three links.
    ASSERT_EQ(book->Count(), book->DetBook->ObjLinkList.Count());
    ASSERT_EQ(book->Count(), 3);
    for (int i = 0; i < book->Count(); ++i)
        EXPECT_EQ(book->pc->tabText(i), book->DetBook->ObjLinkList[i]->ChildFld()->Obj()->Capt2());

    // Detail rows can be added before the tables are opened.
    book->EnableAddBtn();
    for (int i = 0; i < book->Count(); ++i) {
        auto *tab = static_cast<TWinDetTbl *>((*book)[i]);
        ASSERT_TRUE(tab->WinTbl);
        EXPECT_TRUE(tab->WinTbl->WinToolBar->GetByBtnType(TBtnType::Add)->Enabled());
    }

    // Each tab shows only the rows of the parent record.
    const Variant dealId = Scalar("select min(DEAL_ID) from DEAL D where exists (select 1 from DEALPAYM P where "
                                  "P.DEAL_ID = D.DEAL_ID)");
    // The lowest deal that has payments is chosen, so the payment tab has a row for the deletion
    // below.
    book->SetParentId(int(dealId.toInt()));
    book->Open();
    for (int i = 0; i < book->Count(); ++i) {
        auto *tab = static_cast<TWinDetTbl *>((*book)[i]);
        tab->WinTbl->GotoEnd();
        const QString child = tab->ObjLink->ChildFld()->Obj()->Table();
        const QString fk = tab->ObjLink->ChildFld()->Field();
        // GotoEnd reads every row first, so the grid count is compared with the full number of
        // child rows carrying this parent key.
        EXPECT_EQ(Variant(tab->WinTbl->Count()),
                  Scalar(QStringLiteral("select count(*) from %1 where %2 = :P").arg(child, fk), {dealId}))
            << child.toStdString();
    }

    // Changing detail data is relayed to the card.
    std::vector<TWinDet *> changed;
    book->OnAfterChange = [&](TWinDet *d) { changed.push_back(d); };
    // Answers Yes to the delete question, so BtnDelClick goes on and deletes.
    SetMsgDlgHook([](QMessageBox &) { return QMessageBox::Yes; });
    // The payment tab is found by its link SId rather than by position. The value -1 means it was
    // not found.
    int paymTab = -1;
    for (int i = 0; i < book->Count(); ++i)
        if (static_cast<TWinDetTbl *>((*book)[i])->ObjLink->SId() == "DealPaym")
            paymTab = i;
    ASSERT_GE(paymTab, 0);
    TWinTbl *payments = static_cast<TWinDetTbl *>((*book)[paymTab])->WinTbl.get();
    ASSERT_GT(payments->Count(), 0);
    payments->vt->SetFocusedRow(0);
    payments->BtnDelClick();
    // Exactly one notification is expected, naming the payment tab.
    EXPECT_EQ(changed, std::vector<TWinDet *>{(*book)[paymTab]});
}

TEST_F(WinDetBookTest, NoBookAndTabsWithoutLayouts)
{
    book = std::make_unique<TWinDetBook>(host.get(), host.get());
    book->Init(db->ObjList->GetObjByTable("CLIENT"), db->CurrentUserId);
    // CLIENT has no stored book, so no tab control is built.
    EXPECT_EQ(book->pc, nullptr);
    EXPECT_EQ(book->Count(), 0);
    book->Open();  // nothing to do, nothing fails

    // No table layout for the shipments link: that tab stays empty.
    Exec({"delete from TBL where DEP_ID = (select DEP_ID from DEP where DEP_SID = 'DealShip')"});
    auto deals = std::make_unique<TWinDetBook>(host.get(), host.get());
    deals->Init(db->ObjList->GetObjByTable("DEAL"), db->CurrentUserId);
    ASSERT_EQ(deals->Count(), 3);
    int empty = 0;
    for (int i = 0; i < deals->Count(); ++i)
        if (!static_cast<TWinDetTbl *>((*deals)[i])->WinTbl)
            ++empty;
    // Only the tab without a layout is empty. SetParentId, EnableAddBtn, Open and Close must pass
    // over it.
    EXPECT_EQ(empty, 1);
    deals->SetParentId(1);
    deals->EnableAddBtn();
    EXPECT_NO_THROW(deals->Open());
    deals->Close();
}

}  // namespace

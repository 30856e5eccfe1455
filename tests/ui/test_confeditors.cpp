// The configurator's editors of formulas and value templates, and the
// field tree and field picker they choose fields with, driven as the
// administrator drives them.

#include "catalogue/objlist.h"
#include "ui/config/winselfld.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTreeWidget>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class ConfEditorsTest : public UiSessionTest {
protected:
    TObj *obj(const char *table) const { return db->ObjList->GetObjByTable(table); }
    static QStringList texts(QTreeWidget *vt, QTreeWidgetItem *parent = nullptr)
    {
        QStringList r;
        const int n = parent ? parent->childCount() : vt->topLevelItemCount();
        for (int i = 0; i < n; ++i)
            r << (parent ? parent->child(i) : vt->topLevelItem(i))->text(0);
        return r;
    }
    static QStringList captsOf(const TObj *o)
    {
        QStringList r;
        for (TFld *f : o->FldList)
            if (!f->Virt())
                r << f->Capt();
        return r;
    }
};

// Virtual fields are left out at every level; a link field opens into the
// fields of the object it refers to; a link field met again on the way is
// marked and does not open.
TEST_F(ConfEditorsTest, TheFieldTreeOpensLinksOnceAndLeavesOutVirtualFields)
{
    QWidget panel;
    new QVBoxLayout(&panel);
    TWinTreeObj tree(&panel, &panel);
    TObj *fld = obj("FLD");
    ASSERT_TRUE(fld->GetFldByField("FLD_FRML_V")->Virt());
    tree.Init(fld);
    const QStringList top = texts(tree.vt);
    EXPECT_EQ(top, captsOf(fld));
    EXPECT_FALSE(top.contains(fld->GetFldByField("FLD_FRML_V")->Capt()));

    // FLD_ID_AGR refers to FLD itself: opened once, then marked.
    QTreeWidgetItem *agr = tree.Item("FLD_ID_AGR");
    ASSERT_NE(agr, nullptr);
    EXPECT_EQ(agr->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    tree.vt->expandItem(agr);
    QStringList inner = captsOf(fld);
    inner.replace(inner.indexOf(fld->GetFldByField("FLD_ID_AGR")->Capt()),
                  fld->GetFldByField("FLD_ID_AGR")->Capt() + "*");
    EXPECT_EQ(texts(tree.vt, agr), inner);
    QTreeWidgetItem *again = tree.Item("FLD_ID_AGR", agr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(0), fld->GetFldByField("FLD_ID_AGR")->Capt() + "*");
    tree.vt->expandItem(again);
    EXPECT_EQ(again->childCount(), 0);
    // Another link under it still opens: the object of the field's object.
    QTreeWidgetItem *owner = tree.Item("OBJ_ID", agr);
    ASSERT_NE(owner, nullptr);
    tree.vt->expandItem(owner);
    EXPECT_EQ(texts(tree.vt, owner), captsOf(obj("OBJ")));

    // Focus: the field and the link fields leading to it, root first.
    QTreeWidgetItem *table = tree.Item("OBJ_TABLE", owner);
    tree.vt->setCurrentItem(table);
    EXPECT_EQ(tree.Fld, obj("OBJ")->GetFldByField("OBJ_TABLE"));
    ASSERT_EQ(tree.Path.Count(), 2);
    EXPECT_EQ(tree.Path[0], fld->GetFldByField("FLD_ID_AGR"));
    EXPECT_EQ(tree.Path[1], fld->GetFldByField("OBJ_ID"));
    tree.vt->setCurrentItem(tree.Item("FLD_CAPT"));
    EXPECT_EQ(tree.Path.Count(), 0);

    tree.Init(nullptr);
    EXPECT_EQ(tree.vt->topLevelItemCount(), 0);
    EXPECT_EQ(tree.Fld, nullptr);
}

// The picker: OK without a field is refused and the dialog stays; a field
// two links deep comes back with both link fields, root first; the
// keyboard alone chooses too; Cancel chooses nothing.
TEST_F(ConfEditorsTest, TheFieldPickerReturnsTheFieldWithItsPath)
{
    TObj *dp = obj("DEALPROD");
    TFld *dealLink = dp->GetFldByField("DEAL_ID");
    TFld *clientLink = obj("DEAL")->GetFldByField("CLIENT_ID");
    TFld *city = obj("CLIENT")->GetFldByField("CLIENT_CITY");
    {
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        bool stayedOpen = false;
        SetModalHook([&](QDialog &dlg) {
            EXPECT_EQ(dlg.windowTitle(), "Выбор поля");
            picker.WinTreeObj->vt->setCurrentItem(nullptr);
            EXPECT_FALSE(picker.WinBotBtns->GetButton(TButtonType::Ok)->Press());
            stayedOpen = dlg.isVisible() && dlg.result() == 0;
            TWinTreeObj &t = *picker.WinTreeObj;
            QTreeWidgetItem *deal = t.Item("DEAL_ID");
            QTreeWidgetItem *client = t.Item("CLIENT_ID", deal);
            t.vt->setCurrentItem(t.Item("CLIENT_CITY", client));
            picker.WinBotBtns->GetButton(TButtonType::Ok)->Press();
            return dlg.result();
        });
        ASSERT_TRUE(picker.Execute());
        EXPECT_EQ(errors, QStringList{"Нужно выделить поле."});
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(picker.Fld, city);
        ASSERT_NE(picker.Path, nullptr);
        ASSERT_EQ(picker.Path->Count(), 2);
        EXPECT_EQ((*picker.Path)[0], dealLink);
        EXPECT_EQ((*picker.Path)[1], clientLink);
    }
    {
        // Keyboard: down to "Сделка", open it, into it, Enter.
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        SetModalHook([&](QDialog &dlg) {
            QTreeWidget *vt = picker.WinTreeObj->vt;
            vt->setFocus();
            vt->setCurrentItem(vt->topLevelItem(0));
            while (vt->currentItem() && vt->currentItem() != picker.WinTreeObj->Item("DEAL_ID"))
                QTest::keyClick(vt, Qt::Key_Down);
            QTest::keyClick(vt, Qt::Key_Right);  // opens
            QTest::keyClick(vt, Qt::Key_Down);   // first field of the deal
            QTest::keyClick(vt, Qt::Key_Return);
            return dlg.result();
        });
        ASSERT_TRUE(picker.Execute());
        EXPECT_EQ(picker.Fld, obj("DEAL")->FldList[0]);
        ASSERT_EQ(picker.Path->Count(), 1);
        EXPECT_EQ((*picker.Path)[0], dealLink);
    }
    {
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        SetModalHook([&](QDialog &dlg) {
            picker.WinTreeObj->vt->setCurrentItem(picker.WinTreeObj->Item("DEALPROD_CNT"));
            picker.WinBotBtns->GetButton(TButtonType::Cancel)->Press();
            return dlg.result();
        });
        EXPECT_FALSE(picker.Execute());
        EXPECT_EQ(picker.Fld, nullptr);
    }
}

}  // namespace

// The value template of an object in the configurator: the editor of its
// fields, the text box of the object card with its button, and the saved
// template as every link control then shows it.

#include "app/mdikinds.h"
#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "config/atrobj.h"
#include "config/catcompare.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/wincardobj.h"
#include "ui/config/winobjtempl.h"
#include "ui/config/winselfld.h"
#include "ui/config/wintblobj.h"
#include "ui/data/winctrltreeobj.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <map>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using TDlgHandler = std::function<int(QDialog &)>;

// The modal dialogs a step opens, each handed to the next handler queued
// for its kind: the template editor, the field picker, or any other
// (cards, record pickers).
class Modals {
public:
    void Expect(const QString &AKind, TDlgHandler AHandler) { m_queue[AKind].push_back(std::move(AHandler)); }
    int Run(QDialog &ADlg)
    {
        const QString kind = kindOf(ADlg);
        Shown << kind;
        auto &q = m_queue[kind];
        if (q.empty()) {
            ADD_FAILURE() << "unexpected dialog " << kind.toStdString() << " \"" << ADlg.windowTitle().toStdString()
                          << '"';
            return QDialog::Rejected;
        }
        TDlgHandler h = std::move(q.front());
        q.pop_front();
        return h(ADlg);
    }
    int Pending() const
    {
        int n = 0;
        for (const auto &[kind, q] : m_queue)
            n += int(q.size());
        return n;
    }
    QStringList Shown;

private:
    static QString kindOf(const QDialog &ADlg)
    {
        const QString name = ADlg.objectName();
        return name == QLatin1String("WinObjTempl") || name == QLatin1String("WinSelFld") ? name
                                                                                          : QStringLiteral("other");
    }
    std::map<QString, std::deque<TDlgHandler>> m_queue;
};

const QString kEditor = QStringLiteral("WinObjTempl");
const QString kPicker = QStringLiteral("WinSelFld");
const QString kOther = QStringLiteral("other");

class ObjTemplTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        db->CurrentUserAdmin = true;
        SetModalHook([this](QDialog &dlg) { return modals.Run(dlg); });
        SetMsgDlgHook([this](QMessageBox &box) {
            questions << box.text();
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected question " << box.text().toStdString();
                return QMessageBox::No;
            }
            const QMessageBox::StandardButton a = answers.front();
            answers.pop_front();
            return a;
        });
    }

    TObj *obj(const char *table) const { return db->ObjList->GetObjByTable(table); }
    TFld *fld(const char *table, const char *field) const
    {
        TFld *f = obj(table)->GetFldByField(field);
        EXPECT_NE(f, nullptr) << table << "." << field;
        return f;
    }
    // A template element of AObj: AField reached through the link fields
    // APath, root first.
    static std::unique_ptr<TObjValue> element(TObj *AObj, TFld *AField, std::initializer_list<TFld *> APath = {})
    {
        auto v = std::make_unique<TObjValue>();
        v->SetObj(AObj);
        v->SetFld(AField);
        for (TFld *f : APath)
            v->Path.Add(f);
        v->SetHasPath(APath.size() > 0);
        return v;
    }
    // An element as "FIELD<-LINK<-LINK" by columns, path root first.
    static QString describe(const TObjValue &v)
    {
        QStringList parts;
        for (const TFld *f : v.Path)
            parts << f->Field();
        parts << (v.Fld() ? v.Fld()->Field() : QStringLiteral("<none>"));
        return parts.join('>');
    }
    static QStringList describe(const TTemplFldList &l)
    {
        QStringList r;
        for (int i = 0; i < l.Count(); ++i)
            r << describe(*l[i]);
        return r;
    }
    static QStringList nodes(const QTreeWidget *vt)
    {
        QStringList r;
        for (int i = 0; i < vt->topLevelItemCount(); ++i)
            r << vt->topLevelItem(i)->text(0);
        return r;
    }
    static TWinToolBtn *button(TWinObjTempl &e, const char *capt)
    {
        for (int i = 0; i < e.WinToolBar->Count(); ++i)
            if ((*e.WinToolBar)[i]->Btn->text() == QString::fromUtf8(capt))
                return (*e.WinToolBar)[i];
        ADD_FAILURE() << "no button " << capt;
        return nullptr;
    }
    static void click(TWinToolBtn *b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->Enabled()) << b->Btn->text().toStdString();
        // A dialog shown just now is laid out by the event loop.
        ASSERT_TRUE(QTest::qWaitFor([b] { return b->Btn->isVisible() && b->Btn->width() > 0; }, 2000));
        QTest::mouseClick(b->Btn, Qt::LeftButton);
    }
    // Queues the field picker's answer: the field AField under the link
    // fields APath (root first) of its tree, then OK; or Cancel when
    // AField is empty.
    void pick(std::vector<const char *> APath, const char *AField)
    {
        modals.Expect(kPicker, [APath, AField](QDialog &dlg) {
            auto *vt = dlg.findChild<QTreeWidget *>(QStringLiteral("vtObjTree"));
            EXPECT_NE(vt, nullptr);
            TButtonType answer = TButtonType::Cancel;
            if (vt && AField) {
                // Each step found by its caption and opened, as the user
                // does.
                QTreeWidgetItem *at = nullptr;
                auto find = [vt](QTreeWidgetItem *parent, const QString &capt) -> QTreeWidgetItem * {
                    if (parent)
                        vt->expandItem(parent);
                    const int n = parent ? parent->childCount() : vt->topLevelItemCount();
                    for (int i = 0; i < n; ++i) {
                        QTreeWidgetItem *c = parent ? parent->child(i) : vt->topLevelItem(i);
                        if (c->text(0) == capt)
                            return c;
                    }
                    return nullptr;
                };
                for (const char *step : APath) {
                    at = find(at, QString::fromUtf8(step));
                    EXPECT_NE(at, nullptr) << step;
                    if (!at)
                        break;
                }
                if (at || APath.empty()) {
                    QTreeWidgetItem *f = find(at, QString::fromUtf8(AField));
                    EXPECT_NE(f, nullptr) << AField;
                    if (f) {
                        vt->setCurrentItem(f);
                        answer = TButtonType::Ok;
                    }
                }
            }
            for (TWinBotBtn *b : dlg.findChildren<TWinBotBtn *>())
                if (b->ButtonType == answer)
                    b->Press();
            return dlg.result();
        });
    }

    Modals modals;
    QStringList questions;
    std::deque<QMessageBox::StandardButton> answers;
};

// ---- the editor -----------------------------------------------------------------------

// Its window, and one node per element in order: each link field of the
// path, then the field, joined with ">". Cancel gives false and leaves the
// caller's list alone.
TEST_F(ObjTemplTest, TheEditorShowsEachFieldThroughItsLinks)
{
    TObj *dp = obj("DEALPROD");
    TTemplFldList given;
    given.Add(element(dp, fld("CLIENT", "CLIENT_NAME"), {fld("DEALPROD", "DEAL_ID"), fld("DEAL", "CLIENT_ID")}));
    given.Add(element(dp, fld("PROD", "PROD_ART"), {fld("DEALPROD", "PROD_ID")}));
    given.Add(element(dp, fld("DEALPROD", "DEALPROD_CNT")));

    TWinObjTempl e(host.get(), host.get(), obj("OBJVALUE")->Capt());
    e.Obj = dp;
    e.TemplFldList.Assign(given);
    modals.Expect(kEditor, [&](QDialog &dlg) {
        EXPECT_EQ(&dlg, e.Form);
        EXPECT_EQ(dlg.windowTitle(), "Элемент шаблона");
        EXPECT_EQ(dlg.size(), QSize(300, 300));
        EXPECT_EQ(e.vt->objectName(), "vtObjTempl");
        EXPECT_TRUE(e.vt->isHeaderHidden());
        EXPECT_EQ(nodes(e.vt), (QStringList{"Сделка>Клиент>Наименование", "Товар>Артикул", "Количество"}));
        EXPECT_EQ(e.vt->currentItem(), e.vt->topLevelItem(0));
        QStringList capts;
        for (int i = 0; i < e.WinToolBar->Count(); ++i)
            capts << (*e.WinToolBar)[i]->Btn->text();
        EXPECT_EQ(capts, (QStringList{"Добавить", "Удалить", "Выше", "Ниже"}));
        EXPECT_TRUE(e.WinToolBar->ToolBar->isVisible());
        e.WinBotBtns->GetButton(TButtonType::Cancel)->Press();
        return dlg.result();
    });
    EXPECT_FALSE(e.Execute());
    EXPECT_EQ(modals.Pending(), 0);

    // The catalogue's own template of the products of a deal.
    TWinObjTempl own(host.get(), host.get(), QStringLiteral("x"));
    own.Obj = dp;
    own.TemplFldList.Assign(dp->TemplFldList);
    modals.Expect(kEditor, [&](QDialog &dlg) {
        EXPECT_EQ(&dlg, own.Form);
        EXPECT_EQ(nodes(own.vt), (QStringList{"Сделка>Номер", "Товар>Наименование"}));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(own.Execute());

    // Empty: no node, nothing to delete or move.
    TWinObjTempl empty(host.get(), host.get(), QStringLiteral("x"));
    empty.Obj = dp;
    modals.Expect(kEditor, [&](QDialog &dlg) {
        EXPECT_EQ(&dlg, empty.Form);
        EXPECT_EQ(empty.vt->topLevelItemCount(), 0);
        for (const char *b : {"Удалить", "Выше", "Ниже"})
            EXPECT_FALSE(button(empty, b)->Enabled()) << b;
        EXPECT_TRUE(button(empty, "Добавить")->Enabled());
        QTest::keyClick(empty.vt, Qt::Key_Delete);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(empty.Execute());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// "Добавить" and Insert: the picker on the object; what it returns comes
// last, focused, with its path copied; a cancelled picker adds nothing.
// OK then hands back the whole list.
TEST_F(ObjTemplTest, AddingTakesTheFieldAndPathFromThePicker)
{
    TObj *dp = obj("DEALPROD");
    TWinObjTempl e(host.get(), host.get(), QStringLiteral("Элемент шаблона"));
    e.Obj = dp;
    e.TemplFldList.Add(element(dp, fld("DEALPROD", "DEALPROD_CNT")));
    modals.Expect(kEditor, [&](QDialog &dlg) {
        pick({"Сделка", "Клиент"}, "Город");
        click(button(e, "Добавить"));
        EXPECT_EQ(nodes(e.vt), (QStringList{"Количество", "Сделка>Клиент>Город"}));
        EXPECT_EQ(e.vt->currentItem(), e.vt->topLevelItem(1));

        pick({}, nullptr);  // Cancel
        click(button(e, "Добавить"));
        EXPECT_EQ(e.vt->topLevelItemCount(), 2);

        e.vt->setFocus();
        pick({}, "Цена");
        QTest::keyClick(e.vt, Qt::Key_Insert);
        EXPECT_EQ(nodes(e.vt), (QStringList{"Количество", "Сделка>Клиент>Город", "Цена"}));
        EXPECT_EQ(e.vt->currentItem(), e.vt->topLevelItem(2));
        EXPECT_EQ(e.TemplFldList.Count(), 3);
        // Enter is OK.
        QTest::keyClick(e.vt, Qt::Key_Return);
        return dlg.result();
    });
    ASSERT_TRUE(e.Execute());
    EXPECT_EQ(modals.Pending(), 0);
    EXPECT_EQ(modals.Shown, (QStringList{kEditor, kPicker, kPicker, kPicker}));
    ASSERT_EQ(describe(e.TemplFldList),
              (QStringList{"DEALPROD_CNT", "DEAL_ID>CLIENT_ID>CLIENT_CITY", "DEALPROD_PRICE"}));
    const TObjValue &city = *e.TemplFldList[1];
    EXPECT_EQ(city.Fld(), fld("CLIENT", "CLIENT_CITY"));
    EXPECT_EQ(city.Obj(), dp);
    EXPECT_EQ(city.ObjId(), dp->Id());
    EXPECT_EQ(city.FldId(), fld("CLIENT", "CLIENT_CITY")->Id());
    EXPECT_TRUE(city.HasPath());
    ASSERT_EQ(city.Path.Count(), 2);
    EXPECT_EQ(city.Path[0], fld("DEALPROD", "DEAL_ID"));
    EXPECT_EQ(city.Path[1], fld("DEAL", "CLIENT_ID"));
    EXPECT_FALSE(e.TemplFldList[2]->HasPath());
    EXPECT_EQ(e.TemplFldList[2]->Path.Count(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// "Удалить" and Delete ask first: No keeps the field, Yes removes the
// focused one and its node, the others keeping their order. Escape
// cancels.
TEST_F(ObjTemplTest, DeletingAsksAndRemovesTheFocusedField)
{
    TObj *deal = obj("DEAL");
    TWinObjTempl e(host.get(), host.get(), QStringLiteral("Элемент шаблона"));
    e.Obj = deal;
    e.TemplFldList.Assign(deal->TemplFldList);
    ASSERT_EQ(describe(e.TemplFldList), (QStringList{"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}));
    modals.Expect(kEditor, [&](QDialog &dlg) {
        e.vt->setCurrentItem(e.vt->topLevelItem(1));
        answers = {QMessageBox::No};
        click(button(e, "Удалить"));
        EXPECT_EQ(questions, QStringList{"Удалить поле?"});
        EXPECT_EQ(nodes(e.vt), (QStringList{"Номер", "Дата", "Клиент>Наименование"}));
        EXPECT_EQ(e.TemplFldList.Count(), 3);

        answers = {QMessageBox::Yes};
        click(button(e, "Удалить"));
        EXPECT_EQ(nodes(e.vt), (QStringList{"Номер", "Клиент>Наименование"}));
        EXPECT_EQ(describe(e.TemplFldList), (QStringList{"DEAL_NUM", "CLIENT_ID>CLIENT_NAME"}));

        e.vt->setCurrentItem(e.vt->topLevelItem(1));
        answers = {QMessageBox::No, QMessageBox::Yes};
        QTest::keyClick(e.vt, Qt::Key_Delete);
        EXPECT_EQ(e.vt->topLevelItemCount(), 2);
        QTest::keyClick(e.vt, Qt::Key_Delete);
        EXPECT_EQ(nodes(e.vt), QStringList{"Номер"});
        EXPECT_EQ(describe(e.TemplFldList), QStringList{"DEAL_NUM"});
        EXPECT_EQ(questions.size(), 4);

        // Nothing focused: nothing asked.
        e.vt->setCurrentItem(nullptr);
        EXPECT_FALSE(button(e, "Удалить")->Enabled());
        QTest::keyClick(e.vt, Qt::Key_Delete);
        EXPECT_EQ(questions.size(), 4);
        QTest::keyClick(e.vt, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        return dlg.result();
    });
    EXPECT_FALSE(e.Execute());
    // The catalogue's list was only copied.
    EXPECT_EQ(describe(deal->TemplFldList), (QStringList{"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// "Выше" and "Ниже" move the focused field one place, in the list and the
// nodes alike, and stop at the ends.
TEST_F(ObjTemplTest, MovingChangesTheOrderOfThePlaces)
{
    TObj *deal = obj("DEAL");
    TWinObjTempl e(host.get(), host.get(), QStringLiteral("Элемент шаблона"));
    e.Obj = deal;
    e.TemplFldList.Assign(deal->TemplFldList);
    struct Step {
        int focus;
        const char *button;
        QStringList after;
        int focusAfter;
    };
    const std::vector<Step> steps = {
        {2, "Выше", {"DEAL_NUM", "CLIENT_ID>CLIENT_NAME", "DEAL_DATE"}, 1},
        {1, "Выше", {"CLIENT_ID>CLIENT_NAME", "DEAL_NUM", "DEAL_DATE"}, 0},
        {0, "Ниже", {"DEAL_NUM", "CLIENT_ID>CLIENT_NAME", "DEAL_DATE"}, 1},
        {1, "Ниже", {"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}, 2},
    };
    modals.Expect(kEditor, [&](QDialog &dlg) {
        // At the ends, the way out is closed.
        e.vt->setCurrentItem(e.vt->topLevelItem(0));
        EXPECT_FALSE(button(e, "Выше")->Enabled());
        EXPECT_TRUE(button(e, "Ниже")->Enabled());
        e.vt->setCurrentItem(e.vt->topLevelItem(2));
        EXPECT_TRUE(button(e, "Выше")->Enabled());
        EXPECT_FALSE(button(e, "Ниже")->Enabled());
        e.MoveFld(1);
        EXPECT_EQ(describe(e.TemplFldList), (QStringList{"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}));
        for (const Step &s : steps) {
            SCOPED_TRACE(s.after.join(' ').toStdString());
            e.vt->setCurrentItem(e.vt->topLevelItem(s.focus));
            click(button(e, s.button));
            EXPECT_EQ(describe(e.TemplFldList), s.after);
            QStringList shown;
            for (int i = 0; i < e.TemplFldList.Count(); ++i)
                shown << TWinObjTempl::NodeText(*e.TemplFldList[i]);
            EXPECT_EQ(nodes(e.vt), shown);
            EXPECT_EQ(e.vt->indexOfTopLevelItem(e.vt->currentItem()), s.focusAfter);
        }
        e.WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    ASSERT_TRUE(e.Execute());
    EXPECT_EQ(describe(e.TemplFldList), (QStringList{"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}));
}

// ---- the control of the object card ---------------------------------------------------

class ObjCardTemplTest : public ObjTemplTest {
protected:
    void FreeWindows() override { objCard.reset(); }
    // The card of the object of ATable, or of a new object for null.
    TWinCtrlTreeObjTempl *openCard(const char *ATable)
    {
        objCard = std::make_unique<TWinCardObj>(host.get(), host.get(), nullptr);
        objCard->InitBySId(obj("OBJ"), QStringLiteral("Obj"));
        if (ATable)
            objCard->SetRecId(obj(ATable)->Id());
        else
            objCard->InitDefaultValues(nullptr, Variant::null());
        auto *c = static_cast<TWinAtrObj &>(*objCard->WinAtr).WCTTempl;
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(c, objCard->WinAtr->GetWinCtrlTreeByField("OBJ_TEMPL"));
        return c;
    }
    TAtrItemObjTempl &item() const { return static_cast<TAtrObj &>(*objCard->WinAtr->Atr).TemplItem(); }
    std::unique_ptr<TWinCardObj> objCard;
};

// The text is typed in; the button and F2 open the editor on a copy of the
// record's list: Cancel leaves the list as it was and unmarked; OK puts
// the edited list back and marks it, even with no change. The text is not
// the editor's business.
TEST_F(ObjCardTemplTest, TheButtonEditsTheRecordsListAndOkAlwaysMarksIt)
{
    TWinCtrlTreeObjTempl *c = openCard("DEAL");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Obj, obj("DEAL"));
    EXPECT_FALSE(c->ReadOnly());
    EXPECT_FALSE(c->Edit->isReadOnly());
    EXPECT_FALSE(c->Button->isHidden());
    EXPECT_EQ(c->Edit->text(), "№%s от %s, %s");
    EXPECT_EQ(c->GetValue(), Variant("№%s от %s, %s"));
    QTest::keyClick(c->Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(c->Edit, "%s (%s)");
    EXPECT_EQ(item().Value(), Variant("%s (%s)"));
    EXPECT_TRUE(item().Modified);
    c->SetValue(Variant("%s; %s; %s"));
    EXPECT_EQ(c->Edit->text(), "%s; %s; %s");

    const QStringList dealList{"DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"};
    // Cancel.
    modals.Expect(kEditor, [&](QDialog &dlg) {
        EXPECT_EQ(dlg.windowTitle(), obj("OBJVALUE")->Capt());
        EXPECT_EQ(dlg.parentWidget(), c->Edit->window());
        auto *vt = dlg.findChild<QTreeWidget *>("vtObjTempl");
        EXPECT_EQ(nodes(vt), (QStringList{"Номер", "Дата", "Клиент>Наименование"}));
        answers = {QMessageBox::Yes};
        vt->setCurrentItem(vt->topLevelItem(0));
        QTest::keyClick(vt, Qt::Key_Delete);
        EXPECT_EQ(vt->topLevelItemCount(), 2);
        QTest::keyClick(vt, Qt::Key_Escape);
        return dlg.result();
    });
    c->Button->click();
    EXPECT_EQ(modals.Shown, QStringList{kEditor});
    EXPECT_EQ(describe(item().TemplFldList), dealList);
    EXPECT_FALSE(item().TemplFldList.Modified);

    // OK with nothing changed, through F2.
    modals.Expect(kEditor, [&](QDialog &dlg) {
        for (TWinBotBtn *b : dlg.findChildren<TWinBotBtn *>())
            if (b->ButtonType == TButtonType::Ok)
                b->Press();
        return dlg.result();
    });
    QTest::keyClick(c->Edit, Qt::Key_F2);
    EXPECT_EQ(modals.Shown.size(), 2);
    EXPECT_EQ(describe(item().TemplFldList), dealList);
    EXPECT_TRUE(item().TemplFldList.Modified);
    EXPECT_TRUE(objCard->WinAtr->Atr->Modified());
    // A copy: the catalogue's elements are not the record's.
    EXPECT_NE(item().TemplFldList[0], obj("DEAL")->TemplFldList[0]);

    // OK after a deletion.
    modals.Expect(kEditor, [&](QDialog &dlg) {
        auto *vt = dlg.findChild<QTreeWidget *>("vtObjTempl");
        vt->setCurrentItem(vt->topLevelItem(1));
        answers = {QMessageBox::Yes};
        QTest::keyClick(vt, Qt::Key_Delete);
        QTest::keyClick(vt, Qt::Key_Return);
        return dlg.result();
    });
    c->SelectValue();
    EXPECT_EQ(describe(item().TemplFldList), (QStringList{"DEAL_NUM", "CLIENT_ID>CLIENT_NAME"}));
    EXPECT_EQ(c->Edit->text(), "%s; %s; %s");
    EXPECT_EQ(describe(obj("DEAL")->TemplFldList), dealList);
    EXPECT_EQ(modals.Pending(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A new object has no fields yet: the button says when they can be
// chosen, and the text waits for the first save. A read-only card
// neither types nor opens. Another control type is refused by name.
TEST_F(ObjCardTemplTest, ANewObjectSaysWhenItsFieldsCanBeChosen)
{
    TWinCtrlTreeObjTempl *c = openCard(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Obj, nullptr);
    EXPECT_FALSE(c->Button->isHidden());
    EXPECT_TRUE(c->Edit->isReadOnly());
    answers = {QMessageBox::Ok};
    c->Button->click();
    EXPECT_EQ(questions, QStringList{"Поля шаблона выбираются после сохранения объекта."});
    EXPECT_TRUE(modals.Shown.isEmpty());
    EXPECT_EQ(item().TemplFldList.Count(), 0);
    EXPECT_FALSE(item().TemplFldList.Modified);

    c = openCard("CLIENT");
    objCard->SetReadOnly(true);
    EXPECT_TRUE(c->ReadOnly());
    EXPECT_TRUE(c->Edit->isReadOnly());
    EXPECT_TRUE(c->Button->isHidden());
    c->SelectValue();
    QTest::keyClick(c->Edit, Qt::Key_F2);
    EXPECT_TRUE(modals.Shown.isEmpty());
    EXPECT_EQ(questions.size(), 1);

    // Only the template's control type is a template.
    TCtrlTree *other = objCard->WinAtr->GetWinCtrlTreeByField("OBJ_CAPT")->CtrlTree;
    TWinCtrlTreeObjTempl wrong(host.get(), host.get(), other);
    EXPECT_EQ(errorText([&] { wrong.GetValue(); }),
              "TWinCtrlTreeObjTempl.GetValue: Неизвестный тип контрола \"Поле строки\".");
    EXPECT_EQ(errorText([&] { wrong.SetValue(Variant("x")); }),
              "TWinCtrlTreeObjTempl.SetValue: Неизвестный тип контрола \"Поле строки\".");
}

// ---- saved through the configurator -------------------------------------------------

class ConfigTemplTest : public ObjTemplTest {
protected:
    void SetUp() override
    {
        ObjTemplTest::SetUp();
        area = std::make_unique<QMdiArea>();
        area->resize(1100, 700);
        list = std::make_unique<TMDIList>(area.get(), &CreateMDIWindow, &MDIObjId);
        config = qobject_cast<TMDIConfig *>(list->Show(TMDIType::mtConfig, nullptr));
        ASSERT_NE(config, nullptr);
        UiHooks().ShowError = [this](const QString &text, QWidget *parent) {
            errors << text;
            errorAt << parent;
        };
    }
    void FreeWindows() override
    {
        list.reset();
        area.reset();
    }

    // Opens the card of the object of ATable from the configurator's
    // objects with "Изменить"; AOnCard drives it.
    void editObject(const char *ATable, std::function<int(TWinCardObj &, TWinCtrlTreeObjTempl &)> AOnCard)
    {
        TWinTblObj &objs = *config->WinTblObj;
        objs.SetFocusRecId(obj(ATable)->Id());
        ASSERT_EQ(objs.CurrentObj, obj(ATable));
        modals.Expect(kOther, [&objs, AOnCard](QDialog &dlg) {
            TWinCardObj *card = objs.ActiveCard;
            EXPECT_NE(card, nullptr);
            if (!card)
                return int(QDialog::Rejected);
            EXPECT_EQ(&dlg, card->Form);
            auto *c = static_cast<TWinAtrObj &>(*card->WinAtr).WCTTempl;
            EXPECT_NE(c, nullptr);
            return c ? AOnCard(*card, *c) : int(QDialog::Rejected);
        });
        TWinToolBtn *edit = objs.WinToolBar->GetByBtnType(TBtnType::Edit);
        ASSERT_TRUE(edit->Enabled());
        edit->Btn->click();
        EXPECT_EQ(modals.Pending(), 0);
    }
    static void retype(QLineEdit *e, const QString &text)
    {
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    static bool pressOk(TWinCardObj &card) { return card.WinBotBtns->GetButton(TButtonType::Ok)->Press(); }

    // The saved template of an object: its text, then each element as
    // "FIELD" or "LINK>...>FIELD" by columns, by element id.
    QStringList stored(const TObj *o)
    {
        QStringList r{Scalar("select OBJ_TEMPL from OBJ where OBJ_ID = :O", {o->Id()}).toString()};
        for (const QString &row :
             Rows("select V.OBJVALUE_ID, V.OBJVALUE_HASPATH, F.FLD_FIELD from OBJVALUE V join FLD F on F.FLD_ID = "
                  "V.FLD_ID where V.OBJ_ID = :O order by V.OBJVALUE_ID",
                  {o->Id()})) {
            const QStringList cells = row.split('|');
            QStringList path = Rows("select F.FLD_FIELD from OBJVALPT P join FLD F on F.FLD_ID = P.FLD_ID where "
                                    "P.OBJVALUE_ID = :V order by P.OBJVALPT_ID",
                                    {cells[0].toInt()});
            EXPECT_EQ(cells[1] == "1" || cells[1].compare("true", Qt::CaseInsensitive) == 0, !path.isEmpty())
                << row.toStdString();
            path << cells[2];
            r << path.join('>');
        }
        return r;
    }
    QStringList memory(const TObj *o) const { return QStringList{o->Templ()} + describe(o->TemplFldList); }
    QStringList catalogueDifferences()
    {
        TObjList fresh;
        fresh.Load();
        return CatalogueDifferences(*db->ObjList, fresh);
    }
    // The text a link control of ALinkField in a new card of ATable shows
    // for the record AId.
    QString linkText(const char *ATable, const char *ALinkField, const Variant &AId)
    {
        auto c = card(ATable);
        c->InitDefaultValues(nullptr, Variant::null());
        TWinCtrlTree *w = ctrl(*c, ALinkField);
        if (!w)
            return {};
        EXPECT_NE(dynamic_cast<TWinCtrlTreeObj *>(w), nullptr);
        w->SetValue(AId);
        return w->Edit->text();
    }

    std::unique_ptr<QMdiArea> area;
    std::unique_ptr<TMDIList> list;
    TMDIConfig *config = nullptr;
    QList<QWidget *> errorAt;
};

// The clients shown as "name, city": the text typed in, the city chosen in
// the editor, the card's OK. The rows, the catalogue in memory, the value
// text and a deal card's link control follow at once.
TEST_F(ConfigTemplTest, AClientTemplateOfNameAndCityIsSavedAndShown)
{
    TObj *client = obj("CLIENT");
    ASSERT_EQ(stored(client), (QStringList{"%s", "CLIENT_NAME"}));
    const Variant first = Scalar("select min(CLIENT_ID) from CLIENT");
    const QString name = Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :C", {first}).toString();
    const QString city = Scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :C", {first}).toString();
    ASSERT_FALSE(city.isEmpty());
    EXPECT_EQ(linkText("DEAL", "CLIENT_ID", first), name);

    editObject("CLIENT", [&](TWinCardObj &card, TWinCtrlTreeObjTempl &c) {
        EXPECT_EQ(c.Obj, client);
        EXPECT_FALSE(c.Edit->isReadOnly());
        EXPECT_EQ(c.Edit->text(), "%s");
        retype(c.Edit, "%s, %s");
        modals.Expect(kEditor, [&](QDialog &dlg) {
            auto *vt = dlg.findChild<QTreeWidget *>("vtObjTempl");
            EXPECT_EQ(nodes(vt), QStringList{"Наименование"});
            pick({}, "Город");
            QTest::keyClick(vt, Qt::Key_Insert);
            EXPECT_EQ(nodes(vt), (QStringList{"Наименование", "Город"}));
            QTest::keyClick(vt, Qt::Key_Return);
            return dlg.result();
        });
        QTest::mouseClick(c.Button, Qt::LeftButton);
        EXPECT_TRUE(pressOk(card));
        return card.Form->result();
    });
    EXPECT_EQ(modals.Shown, (QStringList{kOther, kEditor, kPicker}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(config->WinTblObj->ActiveCard, nullptr);

    EXPECT_EQ(stored(client), (QStringList{"%s, %s", "CLIENT_NAME", "CLIENT_CITY"}));
    EXPECT_EQ(obj("CLIENT"), client);
    EXPECT_EQ(memory(client), (QStringList{"%s, %s", "CLIENT_NAME", "CLIENT_CITY"}));
    EXPECT_EQ(catalogueDifferences(), QStringList{});
    EXPECT_EQ(client->GetValueById(first.toInt()), name + ", " + city);
    EXPECT_EQ(linkText("DEAL", "CLIENT_ID", first), name + ", " + city);
    // The deals' own template names the client's name field, not the
    // client's template: it stays as it was.
    const Variant deal = AddTestDeal();
    EXPECT_TRUE(obj("DEAL")->GetValueById(deal.toInt()).endsWith(", " + name))
        << obj("DEAL")->GetValueById(deal.toInt()).toStdString();

    // Opened again, the card shows the saved template; OK with no change
    // in the editor writes the same rows again.
    const QStringList ids = Rows("select OBJVALUE_ID from OBJVALUE where OBJ_ID = :O", {client->Id()});
    editObject("CLIENT", [&](TWinCardObj &card, TWinCtrlTreeObjTempl &c) {
        EXPECT_EQ(c.Edit->text(), "%s, %s");
        modals.Expect(kEditor, [&](QDialog &dlg) {
            EXPECT_EQ(nodes(dlg.findChild<QTreeWidget *>("vtObjTempl")), (QStringList{"Наименование", "Город"}));
            QTest::keyClick(dlg.findChild<QTreeWidget *>("vtObjTempl"), Qt::Key_Return);
            return dlg.result();
        });
        QTest::mouseClick(c.Button, Qt::LeftButton);
        EXPECT_TRUE(pressOk(card));
        return card.Form->result();
    });
    EXPECT_EQ(stored(client), (QStringList{"%s, %s", "CLIENT_NAME", "CLIENT_CITY"}));
    const QStringList again = Rows("select OBJVALUE_ID from OBJVALUE where OBJ_ID = :O", {client->Id()});
    EXPECT_EQ(again.size(), 2);
    for (const QString &i : again)
        EXPECT_FALSE(ids.contains(i)) << i.toStdString();
    EXPECT_EQ(catalogueDifferences(), QStringList{});
    EXPECT_EQ(linkText("DEAL", "CLIENT_ID", first), name + ", " + city);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Places and fields that do not add up are refused at the template's text
// box, whichever of the two was changed; the card stays open and nothing
// is saved; Cancel then leaves everything as it was.
TEST_F(ConfigTemplTest, ACountMismatchIsRefusedAtTheTemplateAndSavesNothing)
{
    TObj *client = obj("CLIENT");
    const QStringList before = stored(client);
    const QStringList memBefore = memory(client);
    struct Case {
        const char *name;
        const char *text;  // typed, or null to keep
        bool addCity;      // a field added in the editor
        int places, fields;
    };
    const Case cases[] = {
        {"text only", "%s, %s", false, 2, 1},
        {"field only", nullptr, true, 1, 2},
        {"no place", "Клиент", false, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors.clear();
        errorAt.clear();
        modals.Shown.clear();
        bool stayed = false;
        QWidget *edit = nullptr;
        editObject("CLIENT", [&](TWinCardObj &card, TWinCtrlTreeObjTempl &c) {
            edit = c.Edit;
            if (k.text)
                retype(c.Edit, QString::fromUtf8(k.text));
            if (k.addCity) {
                modals.Expect(kEditor, [&](QDialog &dlg) {
                    pick({}, "Город");
                    auto *vt = dlg.findChild<QTreeWidget *>("vtObjTempl");
                    QTest::keyClick(vt, Qt::Key_Insert);
                    QTest::keyClick(vt, Qt::Key_Return);
                    return dlg.result();
                });
                QTest::mouseClick(c.Button, Qt::LeftButton);
            }
            EXPECT_FALSE(pressOk(card));
            stayed = card.Form->isVisible();
            answers = {QMessageBox::Yes};  // "Отменить изменения?"
            card.WinBotBtns->GetButton(TButtonType::Cancel)->Press();
            return card.Form->result();
        });
        EXPECT_TRUE(stayed);
        const QString msg = QStringLiteral("В тексте шаблона значения мест \"%s\": %1, а полей в шаблоне: %2. Их "
                                           "должно быть поровну.")
                                .arg(k.places)
                                .arg(k.fields);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], msg);
        EXPECT_EQ(errorAt.value(0), edit);
        EXPECT_EQ(stored(client), before);
        EXPECT_EQ(memory(client), memBefore);
        EXPECT_EQ(questions.last(), "Отменить изменения?");
    }
    EXPECT_EQ(catalogueDifferences(), QStringList{});
}

// A field one link away: the deals shown by number and their client's
// name and city, the path through the client link written with it; the
// products of a deal show it in their link to the deal.
TEST_F(ConfigTemplTest, AFieldThroughALinkShowsTheLinkedRecordsValue)
{
    TObj *deal = obj("DEAL");
    const int id = AddTestDeal();
    const Variant client = Scalar("select CLIENT_ID from DEAL where DEAL_ID = :D", {id});
    const QString num = Scalar("select DEAL_NUM from DEAL where DEAL_ID = :D", {id}).toString();
    const QString name = Scalar("select CLIENT_NAME from CLIENT where CLIENT_ID = :C", {client}).toString();
    const QString city = Scalar("select CLIENT_CITY from CLIENT where CLIENT_ID = :C", {client}).toString();
    ASSERT_EQ(stored(deal), (QStringList{"№%s от %s, %s", "DEAL_NUM", "DEAL_DATE", "CLIENT_ID>CLIENT_NAME"}));

    editObject("DEAL", [&](TWinCardObj &card, TWinCtrlTreeObjTempl &c) {
        retype(c.Edit, "№%s, %s (%s)");
        modals.Expect(kEditor, [&](QDialog &dlg) {
            auto *vt = dlg.findChild<QTreeWidget *>("vtObjTempl");
            vt->setCurrentItem(vt->topLevelItem(1));
            answers = {QMessageBox::Yes};
            QTest::keyClick(vt, Qt::Key_Delete);
            pick({"Клиент"}, "Город");
            QTest::keyClick(vt, Qt::Key_Insert);
            EXPECT_EQ(nodes(vt), (QStringList{"Номер", "Клиент>Наименование", "Клиент>Город"}));
            QTest::keyClick(vt, Qt::Key_Return);
            return dlg.result();
        });
        QTest::mouseClick(c.Button, Qt::LeftButton);
        EXPECT_TRUE(pressOk(card));
        return card.Form->result();
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QStringList want{"№%s, %s (%s)", "DEAL_NUM", "CLIENT_ID>CLIENT_NAME", "CLIENT_ID>CLIENT_CITY"};
    EXPECT_EQ(stored(deal), want);
    EXPECT_EQ(memory(deal), want);
    ASSERT_EQ(deal->TemplFldList.Count(), 3);
    ASSERT_EQ(deal->TemplFldList[2]->Path.Count(), 1);
    EXPECT_EQ(deal->TemplFldList[2]->Path[0], fld("DEAL", "CLIENT_ID"));
    EXPECT_EQ(deal->TemplFldList[2]->Obj(), deal);
    EXPECT_TRUE(deal->TemplFldList[2]->HasPath());
    EXPECT_EQ(catalogueDifferences(), QStringList{});
    const QString text = "№" + num + ", " + name + " (" + city + ")";
    EXPECT_EQ(deal->GetValueById(id), text);
    EXPECT_EQ(linkText("DEALPROD", "DEAL_ID", id), text);
}

}  // namespace

/*
 * Card layout editing: type rules for controls, placing a new control next to the focused one,
 * step moves and resizes, card defaults, and saving a card's control tree. Controls form a tree of
 * TCtrlTree items whose numbers live in CTRLTREE_ columns and are read through num. SaveCardLayout
 * first renumbers the tree as nested sets. It then rewrites every row in one transaction and
 * updates the in-memory keys only after the commit. When the save fails, it restores the old ids
 * and bounds.
 */
#include "cardedit.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "layout/card.h"

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace {

TObj *catObj(const char *ATable) { return DB->ObjList->GetObjByTable(QLatin1String(ATable)); }

// Null or empty reads as 0, so a control that has never been positioned counts from the origin.
int num(const Variant &AValue) { return AValue.isEmptyOrNull() ? 0 : int(AValue.toInt()); }

void setNum(TCtrlTree &ACtrl, const char *AField, int AValue) { ACtrl.SetInt(QLatin1String(AField), AValue); }

QString typeCapt(TCtrlType AType) { return DB->CtrlTreeTypeToCapt(AType); }

// Pre-order walk, each node before its children and the children in list order, so the save posts
// a parent's row before its children's rows.
void forEachCtrl(TCtrlTree &ANode, const std::function<void(TCtrlTree &)> &AFn)
{
    AFn(ANode);
    for (auto &c : ANode.CtrlTreeList)
        forEachCtrl(*c, AFn);
}

// Nested-set numbering that returns the node's rgt. From 1, a root with two leaves gets root lft
// 1, first leaf 2 and 3, second leaf 4 and 5, and root rgt 6.
int numberCtrls(TCtrlTree &ANode, int ALft)
{
    ANode.SetLft(ALft);
    int next = ALft + 1;
    for (auto &c : ANode.CtrlTreeList)
        next = numberCtrls(*c, next) + 1;
    ANode.SetRgt(next);
    return next;
}

}  // namespace

// The range tests rely on the declaration order of TCtrlType between ctEditStr and ctObjTempl.
bool IsPositionedCtrl(TCtrlType AType)
{
    return AType == ctPageControl || (AType >= ctEditStr && AType <= ctObjTempl) || AType == ctButtn;
}

bool IsEditLikeCtrl(TCtrlType AType)
{
    return (AType >= ctEditStr && AType <= ctEditObj) || AType == ctFormula || AType == ctObjTempl;
}

// Every positioned control except a check box has a width; only a page control has a height.
bool CtrlHasWidth(TCtrlType AType) { return IsPositionedCtrl(AType) && AType != ctCheckBx; }

bool CtrlHasHeight(TCtrlType AType) { return AType == ctPageControl; }

bool CtrlMayBeReadOnly(TCtrlType AType) { return (AType >= ctEditStr && AType <= ctObjTempl) || AType == ctButtn; }

bool IsContainerCtrl(TCtrlType AType) { return AType == ctRoot || AType == ctPageControl || AType == ctTabSheet; }

// Values follow the focused control so that new controls stack below it. A label keeps the focused
// label's left and moves one row down. Otherwise it takes left 8 and top 11 under a container, or
// the focused control's top plus a row plus 3.
void PlaceNewControl(TCtrlTree &ANew, const TCtrlTree &AFocused, int AWindowWidth)
{
    const TCtrlType n = ANew.CtrlTreeType();
    const TCtrlType f = AFocused.CtrlTreeType();
    const bool fPositioned = IsPositionedCtrl(f);
    const bool fLabel = AFocused.HasLabel();
    if (ANew.HasLabel()) {
        setNum(ANew, "CTRLTREE_LLEFT", fLabel ? num(AFocused.LLeft()) : 8);
        setNum(ANew, "CTRLTREE_LTOP",
               fLabel               ? num(AFocused.LTop()) + kCtrlRowStep
               : IsContainerCtrl(f) ? 11
                                    : num(AFocused.CTop()) + kCtrlRowStep + 3);
    }
    if (IsPositionedCtrl(n)) {
        // A page control always starts at left 8; other controls take the focused one's left, or
        // 96 when that control has no position.
        setNum(ANew, "CTRLTREE_CLEFT", n == ctPageControl ? 8 : !fPositioned ? 96 : num(AFocused.CLeft()));
        // The top is one row below a positioned focused control. Otherwise it is 8 without a
        // label, or the focused label's top minus 3, one row down.
        setNum(ANew, "CTRLTREE_CTOP",
               fPositioned ? num(AFocused.CTop()) + kCtrlRowStep
               : !fLabel   ? 8
                           : num(AFocused.LTop()) - 3 + kCtrlRowStep);
    }
    if (CtrlHasWidth(n)) {
        int width = 0;
        // A button copies a focused button's width or gets 80. An edit-like control after another
        // copies its width; otherwise it fills the window past its left less one column, clamped
        // to 80..240, so a remainder of 500 gives 240.
        if (n == ctButtn)
            width = f == ctButtn ? num(AFocused.CWidth()) : 80;
        else if (IsEditLikeCtrl(n))
            width = IsEditLikeCtrl(f) ? num(AFocused.CWidth())
                                      : std::clamp(AWindowWidth - num(ANew.CLeft()) - kCtrlColStep, 80, 240);
        else if (n == ctDateEdit)
            width = 104;
        else if (n == ctPageControl)
            width = AWindowWidth - 16;
        else
            RaiseExceptionPosFmt(
                QStringLiteral("TWinCardConf.AddControl: Не могу определить ширину для неизвестного контрола \"%s\""),
                {typeCapt(n)});
        setNum(ANew, "CTRLTREE_CWIDTH", width);
    }
    if (CtrlHasHeight(n)) {
        if (n != ctPageControl)
            RaiseExceptionPosFmt(
                QStringLiteral("TWinCardConf.AddControl: Не могу определить высоту для неизвестного контрола \"%s\""),
                {typeCapt(n)});
        // A new page control is 154 high.
        setNum(ANew, "CTRLTREE_CHEIGHT", 154);
    }
}

// Moves or resizes by one grid step. A step that does not apply to the control's type changes
// nothing, and the result tells whether any value changed. Left and right move the control and its
// label together.
bool StepControl(TCtrlTree &AControl, TCtrlStep AStep)
{
    const TCtrlType t = AControl.CtrlTreeType();
    const bool positioned = IsPositionedCtrl(t);
    const bool label = AControl.HasLabel();
    bool changed = false;
    // Each shift reads the current number, with null as 0, and writes it back moved by the step.
    auto shift = [&](bool AApplies, const char *AField, const Variant &AWas, int ABy) {
        if (!AApplies)
            return;
        setNum(AControl, AField, num(AWas) + ABy);
        changed = true;
    };
    switch (AStep) {
    case TCtrlStep::Left:
    case TCtrlStep::Right: {
        const int by = AStep == TCtrlStep::Left ? -kCtrlColStep : kCtrlColStep;
        shift(positioned, "CTRLTREE_CLEFT", AControl.CLeft(), by);
        shift(label, "CTRLTREE_LLEFT", AControl.LLeft(), by);
        break;
    }
    case TCtrlStep::Up:
    case TCtrlStep::Down: {
        const int by = AStep == TCtrlStep::Up ? -kCtrlRowStep : kCtrlRowStep;
        shift(positioned, "CTRLTREE_CTOP", AControl.CTop(), by);
        shift(label, "CTRLTREE_LTOP", AControl.LTop(), by);
        break;
    }
    case TCtrlStep::WidthDown:
    case TCtrlStep::WidthUp:
        shift(CtrlHasWidth(t), "CTRLTREE_CWIDTH", AControl.CWidth(),
              AStep == TCtrlStep::WidthDown ? -kCtrlColStep : kCtrlColStep);
        break;
    case TCtrlStep::HeightDown:
    case TCtrlStep::HeightUp:
        shift(CtrlHasHeight(t), "CTRLTREE_CHEIGHT", AControl.CHeight(),
              AStep == TCtrlStep::HeightDown ? -kCtrlRowStep : kCtrlRowStep);
        break;
    case TCtrlStep::LabelLeft:
    case TCtrlStep::LabelRight:
        shift(label, "CTRLTREE_LLEFT", AControl.LLeft(), AStep == TCtrlStep::LabelLeft ? -kCtrlColStep : kCtrlColStep);
        break;
    }
    return changed;
}

void TAtrCard::SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    // A new card's width varies, so that new cards do not all look alike.
    const int width = 240 + kCtrlColStep * int(QRandomGenerator::global()->bounded(11));
    GetByField(QStringLiteral("CARD_WIDTH"))->SetValue(width);
    GetByField(QStringLiteral("CARD_HEIGHTATR"))->SetValue(200);
    GetByField(QStringLiteral("CARD_HEIGHTDET"))->SetValue(200);
}

void TAtrCard::Post()
{
    // Only a card posted as new gets a root control row: type root with bounds 1 and 2, the
    // nested-set numbers of a single-node tree.
    const bool wasNew = New;
    TAtr::Post();
    if (!wasNew)
        return;
    TAtr root;
    root.SetObj(catObj("CTRLTREE"));
    root.SetDefaultValues();
    root.GetByField(QStringLiteral("CARD_ID"))->SetValue(RecId());
    root.GetByField(QStringLiteral("CTRLTRTP_ID"))->SetValue(DB->CtrlTreeTypeToCode(ctRoot));
    root.GetByField(QStringLiteral("CTRLTREE_LFT"))->SetValue(1);
    root.GetByField(QStringLiteral("CTRLTREE_RGT"))->SetValue(2);
    root.Post();
}

// Lists the captions of required fields that no control on the card fills; a control that is
// read-only on add does not count.
QStringList MandatoryFieldsWithoutControl(const TCard &ACard)
{
    QStringList r;
    const TObj *obj = ACard.Obj();
    if (!obj || !ACard.RootCtrlTree)
        return r;
    // Pointers are compared, so a field counts only when a control refers to that same catalogue
    // entry.
    std::vector<const TFld *> filled;
    forEachCtrl(*ACard.RootCtrlTree, [&](TCtrlTree &c) {
        if (c.Fld() && !c.ROAdd())
            filled.push_back(c.Fld());
    });
    for (const auto &f : obj->FldList) {
        // Fields never typed when adding are filled by the system.
        if (!f->NotNull() || f->FldType() == ftPK || f->HasFormula() || f->Def0() || f->Virt() || f->Acc()
            || f->RoAddAcc())
            continue;
        // A detail's link to its parent is filled from the parent's card.
        if (const TObjLink *l = obj->ParentList.GetByFld(f); l && l->Det())
            continue;
        if (std::find(filled.begin(), filled.end(), f) == filled.end())
            r << f->Capt();
    }
    return r;
}

int SaveCardLayout(TCard &ACard)
{
    // A card with an id of 0 or less, or one without a tree, cannot be saved.
    if (ACard.Id() <= 0 || !ACard.RootCtrlTree)
        RaiseExceptionPos(QStringLiteral("Карточка не выбрана."));
    // What the save renumbers and rekeys, to put back when it fails.
    std::vector<std::tuple<TCtrlTree *, Variant, Variant, Variant>> before;
    forEachCtrl(*ACard.RootCtrlTree, [&](TCtrlTree &c) {
        before.emplace_back(&c, c.GetVar(QStringLiteral("CTRLTREE_ID")), c.GetVar(QStringLiteral("CTRLTREE_LFT")),
                            c.GetVar(QStringLiteral("CTRLTREE_RGT")));
    });
    // Renumbering changes the controls in memory before the transaction, which is why the old
    // bounds are kept for restoring.
    numberCtrls(*ACard.RootCtrlTree, 1);
    std::vector<std::pair<TCtrlTree *, Variant>> keys;
    {
        TWriteTransaction tr;
        try {
            TAtr card;
            card.SetObj(catObj("CARD"));
            card.SetRecId(ACard.Id());
            for (const char *f : {"CARD_WIDTH", "CARD_HEIGHTATR", "CARD_HEIGHTDET"})
                card.GetByField(QLatin1String(f))->SetValue(ACard.GetVar(QLatin1String(f)));
            card.Post();

            // All of the card's control rows are deleted and written again, so each control gets a
            // fresh key.
            std::unique_ptr<TIBSQL> del(DB->CreateIBSQLC());
            del->SetText(QStringLiteral("delete from CTRLTREE where CARD_ID = :CARD_ID"));
            del->SetParam(QStringLiteral("CARD_ID"), ACard.Id());
            del->ExecQuery();

            TAtr row;
            row.SetObj(catObj("CTRLTREE"));
            forEachCtrl(*ACard.RootCtrlTree, [&](TCtrlTree &c) {
                // Defaults give the row a new key. The control's values are then copied by column
                // name, skipping columns the row lacks, and the new key is put back over the
                // control's old id.
                row.SetDefaultValues();
                const Variant key = row.GetByField(QStringLiteral("CTRLTREE_ID"))->Value();
                for (int i = 0; i < c.Count(); ++i)
                    if (TAtrItem *item = row.GetByField(c.Item(i).Field))
                        item->SetValue(c.Item(i).Value);
                row.GetByField(QStringLiteral("CTRLTREE_ID"))->SetValue(key);
                row.GetByField(QStringLiteral("CARD_ID"))->SetValue(ACard.Id());
                row.Post();
                // Keys are only collected here; they go onto the controls after the commit.
                keys.emplace_back(&c, row.GetByField(QStringLiteral("CTRLTREE_ID"))->Value());
            });
            tr.Commit();
        } catch (...) {
            // The rollback drops the written rows, and the controls get back their ids and bounds
            // before the exception propagates.
            tr.Rollback();
            for (auto &[c, id, lft, rgt] : before) {
                c->SetVar(QStringLiteral("CTRLTREE_ID"), id);
                c->SetVar(QStringLiteral("CTRLTREE_LFT"), lft);
                c->SetVar(QStringLiteral("CTRLTREE_RGT"), rgt);
            }
            throw;
        }
    }
    // Returns the number of control rows written, the root included.
    for (auto &[c, key] : keys) {
        c->SetVar(QStringLiteral("CTRLTREE_ID"), key);
        c->SetVar(QStringLiteral("CARD_ID"), ACard.Id());
    }
    return int(keys.size());
}

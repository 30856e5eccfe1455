#pragma once

#include "db/variant.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QSplitter;
class QWidget;
class TGridNode;
class TObj;
class TObjLink;
class TTree;
class TTreeGrid;
class TTreeItem;
class TWinBotBtns;
class TWinTbl;
class TWinToolBar;

// The group tree beside the records of a grouped object.
class TWinTreeGrp {
public:
    TWinTreeGrp(QWidget *AOwner, QWidget *AParent);
    ~TWinTreeGrp();
    TWinTreeGrp(const TWinTreeGrp &) = delete;
    TWinTreeGrp &operator=(const TWinTreeGrp &) = delete;

    void Init(TObj *AObj);
    bool SetFocusRecId(const Variant &AGrpId);
    // Read only: no group is added, renamed or deleted, nothing is dropped.
    void SetReadOnly(bool AValue);
    bool ReadOnly() const { return FReadOnly; }
    Variant RecId() const { return FRecId; }

    // Adds a group under the focused one (the new group becomes the
    // focused one), or renames the focused group, asking for the name. Each
    // change needs the right to change the groups and leaves the grid as the
    // database holds the groups, also when it fails.
    void AddGroup();
    void RenameGroup();
    // Deletes the focused group (after the question) with the groups below it.
    void DeleteGroup();

    QWidget *Owner = nullptr;
    QWidget *Parent = nullptr;
    QWidget *Panel = nullptr;
    TTreeGrid *vt = nullptr;
    std::unique_ptr<TWinToolBar> WinToolBar;
    std::unique_ptr<TTree> Tree;
    Variant FRecId = Variant::null();
    bool Deleting = false;
    bool FReadOnly = false;
    QWidget *DragSource = nullptr;
    std::function<void()> OnChangeFocus;
    std::function<void(int AGrpId)> OnDragDrop;
    std::function<void(TTreeItem *)> OnBeforeDelete;

    TTreeItem *ItemOf(TGridNode *ANode) const;

private:
    QPointer<QWidget> m_vtAlive;
    // Runs a change of the tree; its error is shown at the tree.
    void AtTree(const std::function<void()> &AChange);
    void addNodes(TGridNode *AParent, TTreeItem *AItem);
};

// A table window with, for a grouped object, its group tree.
class TWinData {
public:
    TWinData(QWidget *AOwner, QWidget *AParent);
    ~TWinData();
    TWinData(const TWinData &) = delete;
    TWinData &operator=(const TWinData &) = delete;

    void InitById(int AId);
    void InitBySId(TObj *AObj, TObjLink *AObjLink, const QString &ATblSId);
    bool InitByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise);
    void Open();
    Variant FocusedTblRecId() const;
    void SetFocusedTblRecId(const Variant &ARecId);
    void SetOnTblDblClick(std::function<void(TWinData *)> AHandler);

    QWidget *Owner = nullptr;
    QWidget *Panel = nullptr;
    QSplitter *Splitter = nullptr;
    std::unique_ptr<TWinTreeGrp> WinTreeGrp;
    std::unique_ptr<TWinTbl> WinTbl;

private:
    void CreateWinTreeGrp();
    void MoveGroupRecordsToRoot(TTreeItem *ATreeItem);
    std::function<void(TWinData *)> m_onTblDblClick;
};

// The modal picker of one record of an object.
class TWinSelVal {
public:
    TWinSelVal(QWidget *AOwner, QWidget *AParentPosition);
    ~TWinSelVal();
    TWinSelVal(const TWinSelVal &) = delete;
    TWinSelVal &operator=(const TWinSelVal &) = delete;

    void Init(TObj *AObj, const QString &ATblSId, const QString &AFormCapt);
    bool Execute();

    QDialog *Form = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    QWidget *ParentPosition = nullptr;
    TObj *FObj = nullptr;
    std::unique_ptr<TWinData> WinData;
    Variant Value = Variant::null();

private:
    QPointer<QWidget> m_formAlive;
};

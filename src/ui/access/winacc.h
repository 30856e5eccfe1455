#pragma once

#include "db/refcodes.h"
#include "db/variant.h"
#include "ui/widgets/mdi.h"

#include <functional>
#include <memory>
#include <vector>

class EAccChangedSinceRead;
class QMenu;
class QSplitter;
class QWidget;
class TGridNode;
class TObj;
class TObjFld;
class TTreeGrid;
class TUOA;

enum class TGrpUsrNodeType { Grp, Usr };

// A user group with its sub-groups and users, or one user.
struct TGrpUsrNode {
    TGrpUsrNodeType NodeType = TGrpUsrNodeType::Grp;
    Variant Id = Variant::null();
    QString Capt;
    TGridNode *Node = nullptr;
    std::vector<std::unique_ptr<TGrpUsrNode>> Children;  // sub-groups first, then users
};

// The groups and their users.
class TWinTreeGrpUsr {
public:
    TWinTreeGrpUsr(QWidget *AOwner, QWidget *AParent);
    void Init();
    TGrpUsrNode *GrpUsrNode() const { return FGrpUsrNode; }
    // Focuses the user's node (nothing when the user is not in the tree).
    void FocusUsr(const Variant &AUsrId);

    QWidget *Panel = nullptr;
    TTreeGrid *vt = nullptr;
    TGrpUsrNode *FGrpUsrNode = nullptr;
    std::unique_ptr<TGrpUsrNode> RootGrpUsrItem;
    std::function<void()> OnChange;
};

// The business objects.
class TWinObjAcc {
public:
    TWinObjAcc(QWidget *AOwner, QWidget *AParent);
    void Init();
    TObj *Obj() const { return FObj; }
    void FocusObj(TObj *AObj);

    QWidget *Panel = nullptr;
    TTreeGrid *vt = nullptr;
    TObj *FObj = nullptr;
    std::function<void()> OnChange;
};

enum class TNodeType { Some, GrpUsr };
enum class TNodeCheck { None, CheckBox, Radio, Button };

// What one node of the rights pane stands for.
struct TNodeClass {
    TNodeType NodeType = TNodeType::Some;
    TNodeCheck CheckType = TNodeCheck::None;
    TAcc Acc = aNone;
    TGrpUsrNode *GrpUsrNode = nullptr;
    bool Modified = false;
    Variant RecId = Variant::null();
    QString ObjFld;  // the access record's column a heading or check box edits
    QString Capt;
    TAcc ReadAcc = aNone;  // a group's or user's level as it was read
};

// The rights of the chosen user on the chosen object.
class TWinUsrObjAcc {
public:
    TWinUsrObjAcc(QWidget *AOwner, QWidget *AParent);
    ~TWinUsrObjAcc();

    void Init(TGrpUsrNode *ARootGrpUsrNode);
    Variant UsrId() const { return FUsrId; }
    void SetUsrId(const Variant &AValue);
    TObj *Obj() const { return FObj; }
    void SetObj(TObj *AObj);
    bool Modified() const;
    void SetModified(bool AValue);
    // Writes the changed rights in one transaction. On failure nothing in
    // memory changes: the changes stay pending and marked for a retry. When
    // another administrator changed some of them meanwhile, the user is asked
    // whether to write his over theirs or take theirs; ACANCEL offers to go
    // back to the rights instead (a silent abort).
    void Save(bool ACanCancel = true);
    // A level chosen in the menu of a group or user node.
    void MenuAccClick(TAcc AAcc);
    void Checked(TGridNode *ANode);
    TNodeClass *NodeData(TGridNode *ANode) const;
    QString NodeText(TGridNode *ANode) const;

    QWidget *Panel = nullptr;
    TTreeGrid *vt = nullptr;
    QMenu *pmGrp = nullptr;
    QMenu *pmUsr = nullptr;
    Variant FUsrId = Variant::null();
    TObj *FObj = nullptr;
    TGrpUsrNode *FRootGrpUsrNode = nullptr;
    std::unique_ptr<TUOA> UOA;
    std::unique_ptr<TUOA> UOARead;  // the access record as it was read
    TGridNode *AddNode = nullptr, *NoOwnNode = nullptr, *OwnNode = nullptr, *OwnDetailNode = nullptr,
              *TreeNode = nullptr, *CheckedButtonNode = nullptr;
    std::vector<TGridNode *> NoOwnOptions, OwnOptions;  // in level order

private:
    TGridNode *addNode(TGridNode *AParent, TNodeClass AData);
    void addGrpUsr(TGridNode *AParent, TGrpUsrNode *AGrpUsr);
    void ClearRights();
    void LoadRights();
    void ShowRights();
    void forGrpUsr(const std::function<void(TGridNode *, TNodeClass *)> &AFunc) const;
    QString UsrCapt() const;
    void MarkRead();
    bool OverOthers(const EAccChangedSinceRead &AError, const std::vector<TNodeClass *> &ANodes, bool ACanCancel);
    std::vector<std::unique_ptr<TNodeClass>> m_data;
};

// The access editor child window.
class TMDIAcc : public TMDI {
    Q_OBJECT
public:
    explicit TMDIAcc(QMdiArea *AOwner);
    ~TMDIAcc() override;

    std::unique_ptr<TWinTreeGrpUsr> WinTreeGrpUsr;
    std::unique_ptr<TWinObjAcc> WinObjAcc;
    std::unique_ptr<TWinUsrObjAcc> WinUsrObjAcc;
    QSplitter *SP = nullptr;

protected:
    void Deactivate() override;
};

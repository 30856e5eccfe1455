#pragma once

#include "ui/widgets/mdi.h"

#include <functional>
#include <memory>

class QSplitter;
class TObj;
class QTabWidget;
class TWinCardConf;
class TWinCatProblems;
class TWinDetCheckList;
class TWinTbl;
class TWinTblDepChildObj;
class TWinTblDepParentObj;
class TWinTblFld;
class TWinTblObj;
class TWinTreeTbl;

// The configurator child window: the catalogue's objects on the left; on
// the right, for the focused object, its fields, the links it is parent
// and child of, its cards, table layouts and detail books.
class TMDIConfig : public TMDI {
    Q_OBJECT
public:
    explicit TMDIConfig(QMdiArea *AOwner);
    ~TMDIConfig() override;

    std::unique_ptr<TWinTblObj> WinTblObj;
    std::unique_ptr<TWinTblFld> WinTblFld;
    std::unique_ptr<TWinTblDepChildObj> WinTblDepChildObj;
    std::unique_ptr<TWinTbl> WinTblChildTbl;  // the table layouts of the focused link
    std::unique_ptr<TWinTreeTbl> TblTreeChild;
    std::unique_ptr<TWinTblDepParentObj> WinTblParent;
    std::unique_ptr<TWinTbl> WinTblCard;
    std::unique_ptr<TWinCardConf> WinCardConf;
    std::unique_ptr<TWinTbl> WinTblTbl;
    std::unique_ptr<TWinTreeTbl> TblTree;
    std::unique_ptr<TWinTbl> WinTblDetBook;
    std::unique_ptr<TWinDetCheckList> WinDetCheckList;
    // What the catalogue load left out, beside the objects ("Ошибки
    // каталога").
    TWinCatProblems *WinCatProblems = nullptr;

    // Raised after rows of the object table were added, changed or deleted.
    std::function<void()> OnObjChangeData;
    // Raised before a change that frees catalogue objects or fields (a
    // delete, a hierarchy switched off): the main window closes the other
    // windows, which may still point at them.
    std::function<void()> OnBeforeStructureChange;
    // Raised after an object or its fields changed: its open windows were
    // built on what it was, and the main window closes them.
    std::function<void(TObj *)> OnObjStructureChanged;
    // Asked to read the catalogue again (after a repair): the main window
    // closes the windows built on it, this one included, and loads it.
    std::function<void()> OnReloadCatalogue;

    // Focuses the object with id AObjId in the list of objects and, when
    // AFldId is not 0, that field among its fields.
    void ShowProblemItem(int AObjId, int AFldId);

    QSplitter *SP = nullptr;       // between the objects and the rest
    QTabWidget *pcObj = nullptr;   // the objects
    QTabWidget *pcConf = nullptr;  // the focused object's parts

private:
    void ObjChangeFocus();
    void ObjChangeData();
    void FldChangeData();
    void ChildObjChangeFocus();
    void ChildObjChangeData();
    void BeforeStructureChange();
};

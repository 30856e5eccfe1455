#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TObj;
class TMDI;

// Kind of a child window of the main window.
enum class TMDIType { mtNone, mtData, mtConfig, mtAcc, mtUsers };

using TMDIEvent = std::function<void(TMDI *)>;
// Builds the window of a kind for an object (null for kinds without one);
// raises when the kind cannot be opened.
using TMDIFactory = std::function<TMDI *(QMdiArea *AOwner, TMDIType AMDIType, TObj *AObj)>;
// The id of an object (0 for none), by which the registry tells windows apart.
using TMDIObjId = std::function<int(const TObj *AObj)>;

// Base of the main window's child windows. Owns its form, a sub-window of
// the main window's MDI area, until the form closes and frees itself.
class TMDI : public QObject {
    Q_OBJECT
public:
    explicit TMDI(QMdiArea *AOwner);
    ~TMDI() override;

    // Shows the form and brings it to the front.
    void Show();
    QMdiSubWindow *GetForm() const { return m_form; }

    // The size a window of this kind opens at the first time (set by the
    // kind); afterwards it opens at the size its user left it at (per
    // database, user, kind and object).
    QSize DefaultSize{640, 400};
    // Shows a new form: cascaded after the active window, wholly inside the
    // area (smaller if the area is), maximised when the active window is
    // (restoring then gives that place and size). The registry calls it
    // once the window knows its kind and object.
    void Place();
    // The size of the form when it is neither maximised nor minimised.
    QSize NormalSize() const { return m_normalSize; }

    TMDIEvent OnFormDestroy;  // after the form has been destroyed
    std::function<void()> OnDeactivate;
    TMDIType MDIType = TMDIType::mtNone;
    TObj *Obj = nullptr;
    // The object's id: the registry finds windows by it, never by the
    // object's address, which a new object may take after one is freed.
    int ObjId = 0;

protected:
    // Called when the form loses activation.
    virtual void Deactivate() {}
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

    QPointer<QMdiSubWindow> m_form;
    QPointer<QMdiArea> m_owner;

private:
    QString sizeKey() const;
    void saveSize();
    QSize m_normalSize;
    bool m_placed = false;
    void DoFormClose();
    void DoFormDestroy();
    void DoFormDeactivate();

    QMetaObject::Connection m_deactivateConn;
};

// The registry of child windows: at most one per kind and object. The
// program tells it how to build each kind.
class TMDIList {
public:
    TMDIList(QMdiArea *AOwner, TMDIFactory AFactory, TMDIObjId AObjId);
    ~TMDIList();
    TMDIList(const TMDIList &) = delete;
    TMDIList &operator=(const TMDIList &) = delete;

    // The open window of this kind and object brought to the front, or a
    // new one. Configurator and access windows are for administrators only.
    TMDI *Show(TMDIType AMDIType, TObj *AObj);
    // Drops AMDI from the registry and frees it; unknown windows are ignored.
    void MDIFormDestroy(TMDI *AMDI);
    // Frees every window but those of kind AMDIType (at once: nothing of
    // them runs afterwards). Returns how many went.
    int CloseAllExcept(TMDIType AMDIType);
    // Frees the windows of the object AObj (at once), so that the next one
    // is built on what the object is now. Returns how many went.
    int CloseWindowsOf(const TObj *AObj);

    int Count() const { return int(m_items.size()); }
    TMDI *Item(int AIndex) const { return m_items.at(size_t(AIndex)).get(); }

private:
    QMdiArea *m_owner;
    TMDIFactory m_factory;
    TMDIObjId m_objId;
    int objIdOf(const TObj *AObj) const { return AObj ? m_objId(AObj) : 0; }
    std::vector<std::unique_ptr<TMDI>> m_items;
};

// Refuses, with the error box text, unless the logged-in user is an
// administrator.
void CheckAdminAccess(const QString &AWindowCaption);

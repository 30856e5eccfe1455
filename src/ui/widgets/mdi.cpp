#include "mdi.h"

#include "db/tdb.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

// ---- TMDI -------------------------------------------------------------------

TMDI::TMDI(QMdiArea *AOwner) : m_owner(AOwner)
{
    m_form = new QMdiSubWindow;
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    m_form->installEventFilter(this);
    connect(m_form, &QObject::destroyed, this, &TMDI::DoFormDestroy);
    m_deactivateConn = connect(m_form, &QMdiSubWindow::windowStateChanged, this,
                               [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                                   if ((oldState & Qt::WindowActive) && !(newState & Qt::WindowActive))
                                       GuardCall([this] { DoFormDeactivate(); });
                               });
    AOwner->addSubWindow(m_form);
    m_form->show();
}

TMDI::~TMDI()
{
    if (m_form) {
        // The form goes with us; nobody is to be told about it.
        disconnect(m_form, nullptr, this, nullptr);
        m_form->removeEventFilter(this);
        delete m_form.data();
    }
}

void TMDI::Show()
{
    if (!m_form)
        return;
    if (m_form->isMinimized())
        m_form->showNormal();
    else
        m_form->show();
    if (m_owner)
        m_owner->setActiveSubWindow(m_form);
    m_form->raise();
}

bool TMDI::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The type first: while the form is being destroyed it is only a
    // QWidget, and comparing with the QPointer would cast it back to a
    // QMdiSubWindow.
    if (AEvent->type() == QEvent::Close && AWatched == m_form)
        DoFormClose();
    return QObject::eventFilter(AWatched, AEvent);
}

void TMDI::DoFormClose()
{
    // The form frees itself once closed; it is not deactivated on the way.
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    disconnect(m_deactivateConn);
}

void TMDI::DoFormDestroy()
{
    m_form = nullptr;
    if (OnFormDestroy)
        OnFormDestroy(this);  // may free this object: nothing after it
}

void TMDI::DoFormDeactivate() { Deactivate(); }

// ---- TMDIList ---------------------------------------------------------------

TMDIList::TMDIList(QMdiArea *AOwner, TMDIFactory AFactory, TMDIObjId AObjId)
    : m_owner(AOwner), m_factory(std::move(AFactory)), m_objId(std::move(AObjId))
{}

TMDIList::~TMDIList()
{
    // Free from the back; each window's form goes with it.
    while (!m_items.empty())
        m_items.pop_back();
}

void CheckAdminAccess(const QString &AWindowCaption)
{
    if (!DB || !DB->CurrentUserAdmin)
        RaiseExceptionPosFmt(QStringLiteral("Окно \"%s\" доступно только администратору."), {AWindowCaption});
}

TMDI *TMDIList::Show(TMDIType AMDIType, TObj *AObj)
{
    for (const auto &m : m_items) {
        if (m->MDIType == AMDIType && m->ObjId == objIdOf(AObj)) {
            m->Show();
            return m.get();
        }
    }
    // A window that fails while it is being built is not registered.
    std::unique_ptr<TMDI> m(m_factory(m_owner, AMDIType, AObj));
    m->MDIType = AMDIType;
    m->Obj = AObj;
    m->ObjId = objIdOf(AObj);
    m->OnFormDestroy = [this](TMDI *AMDI) { MDIFormDestroy(AMDI); };
    m_items.push_back(std::move(m));
    return m_items.back().get();
}

void TMDIList::MDIFormDestroy(TMDI *AMDI)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->get() == AMDI) {
            // Take it out first so that the list is consistent while the
            // window is freed.
            std::unique_ptr<TMDI> m = std::move(*it);
            m_items.erase(it);
            return;
        }
    }
}

int TMDIList::CloseAllExcept(TMDIType AMDIType)
{
    std::vector<TMDI *> others;
    for (const auto &m : m_items)
        if (m->MDIType != AMDIType)
            others.push_back(m.get());
    for (TMDI *m : others)
        MDIFormDestroy(m);
    return int(others.size());
}

int TMDIList::CloseWindowsOf(const TObj *AObj)
{
    std::vector<TMDI *> gone;
    for (const auto &m : m_items)
        if (AObj && m->ObjId == objIdOf(AObj))
            gone.push_back(m.get());
    for (TMDI *m : gone)
        MDIFormDestroy(m);
    return int(gone.size());
}

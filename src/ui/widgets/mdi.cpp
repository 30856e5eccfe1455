#include "mdi.h"

#include "db/tdb.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

// ---- TMDI -------------------------------------------------------------------

TMDI::TMDI(QMdiArea *AOwner)
    : Owner(AOwner)
{
    Form = new QMdiSubWindow;
    Form->setAttribute(Qt::WA_DeleteOnClose);
    Form->installEventFilter(this);
    connect(Form, &QObject::destroyed, this, &TMDI::DoFormDestroy);
    m_deactivateConn = connect(Form, &QMdiSubWindow::windowStateChanged, this,
                               [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                                   if ((oldState & Qt::WindowActive) && !(newState & Qt::WindowActive))
                                       GuardCall([this] { DoFormDeactivate(); });
                               });
    AOwner->addSubWindow(Form);
    Form->show();
}

TMDI::~TMDI()
{
    if (Form) {
        // The form goes with us; nobody is to be told about it.
        disconnect(Form, nullptr, this, nullptr);
        Form->removeEventFilter(this);
        delete Form.data();
    }
}

void TMDI::Show()
{
    if (!Form)
        return;
    if (Form->isMinimized())
        Form->showNormal();
    else
        Form->show();
    if (Owner)
        Owner->setActiveSubWindow(Form);
    Form->raise();
}

bool TMDI::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Form && event->type() == QEvent::Close)
        DoFormClose();
    return QObject::eventFilter(watched, event);
}

void TMDI::DoFormClose()
{
    // The form frees itself once closed; it is not deactivated on the way.
    Form->setAttribute(Qt::WA_DeleteOnClose);
    disconnect(m_deactivateConn);
}

void TMDI::DoFormDestroy()
{
    Form = nullptr;
    if (OnFormDestroy)
        OnFormDestroy(this);  // may free this object: nothing after it
}

void TMDI::DoFormDeactivate() { Deactivate(); }

// ---- TMDIList ---------------------------------------------------------------

TMDIList::TMDIList(QMdiArea *AOwner, TMDIFactory AFactory)
    : Owner(AOwner), m_factory(std::move(AFactory))
{
}

TMDIList::~TMDIList()
{
    // Free from the back; each window's form goes with it.
    while (!m_items.empty())
        m_items.pop_back();
}

void CheckAdminAccess(const QString &windowCaption)
{
    if (!DB || !DB->CurrentUserAdmin)
        RaiseExceptionPosFmt(QStringLiteral("Окно \"%s\" доступно только администратору."), {windowCaption});
}

TMDI *TMDIList::Show(TMDIType AMDIType, TObj *AObj)
{
    for (const auto &m : m_items) {
        if (m->MDIType == AMDIType && m->Obj == AObj) {
            m->Show();
            return m.get();
        }
    }
    // A window that fails while it is being built is not registered.
    std::unique_ptr<TMDI> m(m_factory(Owner, AMDIType, AObj));
    m->MDIType = AMDIType;
    m->Obj = AObj;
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

#include "mdi.h"

#include "db/tdb.h"
#include "desksettings.h"
#include "guard.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>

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
    // Shown by Place, once its contents and size are known: a form shown
    // empty in a maximised area would keep the layout of its first size.
    AOwner->addSubWindow(m_form);
    // Ctrl+F4 belongs to the main window's "Окна" menu, which closes the
    // active window wherever the focus is; two owners of one key would
    // leave it to neither. The window's own menu still names the key.
    for (QAction *a : m_form->systemMenu()->actions())
        if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4))) {
            a->setShortcuts({});
            a->setText(a->text() + QStringLiteral("\tCtrl+F4"));
        }
}

QString TMDI::sizeKey() const { return QStringLiteral("window-%1-%2/size").arg(int(MDIType)).arg(ObjId); }

void TMDI::Place()
{
    if (!m_form || m_placed || !m_owner)
        return;
    m_placed = true;
    QSize size = DefaultSize;
    if (const QSize kept = DeskSettings()->value(sizeKey()).toSize(); kept.isValid() && !kept.isEmpty())
        size = kept;
    const QRect area = m_owner->viewport()->rect();
    size = size.expandedTo(m_form->minimumSizeHint()).boundedTo(area.size()).expandedTo(QSize(120, 80));
    // One title bar down and right of the active window, or the top left
    // corner when that would leave the area.
    // A control that took the focus while the window was being built has
    // made it the active one already, maximised (without its layout) if the
    // one before was.
    QMdiSubWindow *active = m_owner->activeSubWindow();
    const bool maximised = (active && active != m_form && active->isMaximized()) || m_form->isMaximized();
    if (active == m_form) {
        const QList<QMdiSubWindow *> order = m_owner->subWindowList(QMdiArea::ActivationHistoryOrder);
        active = order.size() > 1 ? order[order.size() - 2] : nullptr;
    }
    QPoint at(0, 0);
    if (active && active != m_form && !active->isMaximized() && !active->isMinimized()) {
        const int step = m_form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_form) + 4;
        at = active->pos() + QPoint(step, step);
    }
    if (!area.contains(QRect(at, size)))
        at = QPoint(0, 0);
    m_form->setGeometry(QRect(at, size));
    m_normalSize = size;
    // Shown at its normal place first: that is where it restores to.
    if (m_form->isMaximized() || m_form->isMinimized())
        m_form->showNormal();
    m_form->setGeometry(QRect(at, size));
    m_form->show();
    if (maximised)
        m_form->showMaximized();
    m_owner->setActiveSubWindow(m_form);
}

void TMDI::saveSize()
{
    if (m_placed && m_normalSize.isValid() && DB && DB->Connected)
        DeskSettings()->setValue(sizeKey(), m_normalSize);
}

TMDI::~TMDI()
{
    try {
        saveSize();
    } catch (...) {
    }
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
    if (AEvent->type() == QEvent::Close && AWatched == m_form) {
        GuardCall([this] { saveSize(); });
        DoFormClose();
    }
    if (AEvent->type() == QEvent::Resize && AWatched == m_form && m_placed && !m_form->isMaximized()
        && !m_form->isMinimized())
        m_normalSize = m_form->size();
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
    m->Place();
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

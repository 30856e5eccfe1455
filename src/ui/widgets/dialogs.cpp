#include "dialogs.h"

#include "db/tdb.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTranslator>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace {
TMsgDlgHook &msgDlgHook()
{
    static TMsgDlgHook hook;
    return hook;
}

TModalHook &modalHook()
{
    static TModalHook hook;
    return hook;
}

// The window a box without a control of its own belongs to: the modal
// dialog in front, else the active window, else the main window.
QWidget *defaultOwner()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}
} // namespace

void SetMsgDlgHook(TMsgDlgHook hook) { msgDlgHook() = std::move(hook); }
void SetModalHook(TModalHook hook) { modalHook() = std::move(hook); }

int ExecModal(QDialog &dlg)
{
    if (!modalHook())
        return dlg.exec();
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.show();
    const int r = modalHook()(dlg);
    if (dlg.isVisible())
        dlg.done(r);
    return r;
}

QMessageBox::StandardButton ShowMsgDlg(const QString &text, QMessageBox::Icon type,
                                       QMessageBox::StandardButtons buttons, QWidget *control, const QString &details)
{
    QWidget *owner = control ? control->window() : defaultOwner();
    QMessageBox box(type, QString(), text, buttons, owner);
    if (!details.isEmpty())
        box.setDetailedText(details);
    if (QAbstractButton *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Да"));
    if (QAbstractButton *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("&Нет"));
    if (type == QMessageBox::Critical)
        box.setWindowTitle(QStringLiteral("Ошибка"));
    else if (type == QMessageBox::Question)
        box.setWindowTitle(QStringLiteral("Подтверждение"));
    else
        box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.adjustSize();
    SetFormPosByControl(control, &box);
    if (msgDlgHook())
        return msgDlgHook()(box);
    return QMessageBox::StandardButton(box.exec());
}

void SetFormPosByControl(QWidget *control, QWidget *form)
{
    if (!control) {
        QWidget *owner = form->parentWidget() ? form->parentWidget()->window() : defaultOwner();
        if (owner && owner != form) {
            const QRect r = owner->frameGeometry();
            form->move(r.center() - QPoint(form->width() / 2, form->height() / 2));
        }
        return;
    }
    const QPoint p = control->parentWidget() ? control->parentWidget()->mapToGlobal(control->pos()) : control->pos();
    int left = p.x() + control->width() / 2 - form->width() / 2;
    int top = p.y() + control->height() / 2 - form->height() / 2;
    const QScreen *screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (left < 0)
        left = 0;
    if (left + form->width() > work.width())
        left = work.width() - form->width();
    if (top < 0)
        top = 0;
    if (top + form->height() > work.height())
        top = work.height() - form->height();
    form->move(left, top);
}

namespace {
// The captions the message box gives its details button, in Russian.
class TBoxTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QMessageBox") != 0)
            return {};
        if (qstrcmp(sourceText, "Show Details...") == 0)
            return QStringLiteral("Подробности...");
        if (qstrcmp(sourceText, "Hide Details...") == 0)
            return QStringLiteral("Скрыть подробности...");
        return {};
    }
};
} // namespace

void InstallUiHooks()
{
    static TBoxTranslator *translator = nullptr;
    if (!translator && QCoreApplication::instance()) {
        translator = new TBoxTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator);
    }
    UiHooks().ShowError = nullptr;
    UiHooks().ShowErrorBox = [](const QString &text, const QString &details, QWidget *parent) {
        ShowMsgDlg(text, QMessageBox::Critical, QMessageBox::Ok, parent, details);
    };
    UiHooks().ShowInfo = [](const QString &text) {
        ShowMsgDlg(text, QMessageBox::Information, QMessageBox::Ok, nullptr);
    };
}

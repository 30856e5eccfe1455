#include "dialogs.h"

#include "db/tdb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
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
}  // namespace

void SetMsgDlgHook(TMsgDlgHook AHook) { msgDlgHook() = std::move(AHook); }
void SetModalHook(TModalHook AHook) { modalHook() = std::move(AHook); }

int ExecModal(QDialog &ADialog)
{
    if (!modalHook())
        return ADialog.exec();
    ADialog.setWindowModality(Qt::ApplicationModal);
    ADialog.show();
    const int r = modalHook()(ADialog);
    if (ADialog.isVisible())
        ADialog.done(r);
    return r;
}

QMessageBox::StandardButton ShowMsgDlg(const QString &AText, QMessageBox::Icon AType,
                                       QMessageBox::StandardButtons AButtons, QWidget *AControl,
                                       const QString &ADetails)
{
    QWidget *owner = AControl ? AControl->window() : defaultOwner();
    QMessageBox box(AType, QString(), AText, AButtons, owner);
    if (!ADetails.isEmpty())
        box.setDetailedText(ADetails);
    if (QAbstractButton *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Да"));
    if (QAbstractButton *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("&Нет"));
    if (AType == QMessageBox::Critical)
        box.setWindowTitle(QStringLiteral("Ошибка"));
    else if (AType == QMessageBox::Question)
        box.setWindowTitle(QStringLiteral("Подтверждение"));
    else
        box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.adjustSize();
    SetFormPosByControl(AControl, &box);
    if (msgDlgHook())
        return msgDlgHook()(box);
    return QMessageBox::StandardButton(box.exec());
}

void SetFormPosByControl(QWidget *AControl, QWidget *AForm)
{
    if (!AControl) {
        QWidget *owner = AForm->parentWidget() ? AForm->parentWidget()->window() : defaultOwner();
        if (owner && owner != AForm) {
            const QRect r = owner->frameGeometry();
            AForm->move(r.center() - QPoint(AForm->width() / 2, AForm->height() / 2));
        }
        return;
    }
    const QPoint p =
        AControl->parentWidget() ? AControl->parentWidget()->mapToGlobal(AControl->pos()) : AControl->pos();
    int left = p.x() + AControl->width() / 2 - AForm->width() / 2;
    int top = p.y() + AControl->height() / 2 - AForm->height() / 2;
    const QScreen *screen = AControl->screen() ? AControl->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (left < 0)
        left = 0;
    if (left + AForm->width() > work.width())
        left = work.width() - AForm->width();
    if (top < 0)
        top = 0;
    if (top + AForm->height() > work.height())
        top = work.height() - AForm->height();
    AForm->move(left, top);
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
}  // namespace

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

#include "dialogs.h"

#include "db/tdb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

#include <algorithm>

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
                                       const QString &ADetails,
                                       const std::vector<std::pair<QMessageBox::StandardButton, QString>> &ACaptions)
{
    QWidget *owner = AControl ? AControl->window() : defaultOwner();
    QMessageBox box(AType, QString(), AText, AButtons, owner);
    if (!ADetails.isEmpty())
        box.setDetailedText(ADetails);
    if (QAbstractButton *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Да"));
    if (QAbstractButton *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("&Нет"));
    for (const auto &[button, caption] : ACaptions)
        if (QAbstractButton *b = box.button(button))
            b->setText(caption);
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

// Centred on the control, or on the owner window without one; always
// wholly inside the work area of the screen it lands on (a small or
// half-hidden owner window must not push a box off the screen).
void SetFormPosByControl(QWidget *AControl, QWidget *AForm)
{
    QRect over;
    const QScreen *screen = nullptr;
    if (AControl) {
        const QPoint p =
            AControl->parentWidget() ? AControl->parentWidget()->mapToGlobal(AControl->pos()) : AControl->pos();
        over = QRect(p, AControl->size());
        screen = AControl->screen();
    } else {
        QWidget *owner = AForm->parentWidget() ? AForm->parentWidget()->window() : defaultOwner();
        if (!owner || owner == AForm)
            return;
        over = owner->frameGeometry();
        screen = owner->screen();
    }
    if (const QScreen *at = QGuiApplication::screenAt(over.center()))
        screen = at;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The frame the window manager adds is not known before the first
    // show: leave room for a title bar and borders.
    const QSize frame = AForm->isVisible() ? AForm->frameGeometry().size() : AForm->size() + QSize(8, 32);
    int left = over.x() + over.width() / 2 - AForm->width() / 2;
    int top = over.y() + over.height() / 2 - AForm->height() / 2;
    left = std::max(work.left(), std::min(left, work.right() + 1 - frame.width()));
    top = std::max(work.top(), std::min(top, work.bottom() + 1 - frame.height()));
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

bool InstallQtTranslation()
{
    static QTranslator *qt = nullptr;
    if (qt)
        return true;
    if (!QCoreApplication::instance())
        return false;
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

void InstallUiHooks()
{
    // Qt's own texts (edit menus, the calendar, window menus, standard
    // buttons) in Russian; ours on top of them.
    InstallQtTranslation();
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

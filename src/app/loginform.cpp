/*
 * Builds the fixed-size login dialog and runs the whole login when OK is pressed. btOkClick
 * connects DB with the typed login and password, loads the catalogue while the thin bar shows its
 * progress, and identifies the user. Any failure undoes what was done and rethrows, so the dialog
 * is accepted only after all of that succeeded. A successful login is kept in the desk settings,
 * and the next dialog starts with that login filled in and the focus on the password.
 */
#include "loginform.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "ui/widgets/desksettings.h"
#include "ui/widgets/guard.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

TLoginForm *LoginForm = nullptr;

namespace {
// Settings key of the last successful login; RememberedLogin turns a missing value into an empty
// string.
const QString kLastLoginKey = QStringLiteral("login/last");
}

QString RememberedLogin() { return AppSettings()->value(kLastLoginKey).toString(); }

void RememberLogin(const QString &ALogin) { AppSettings()->setValue(kLastLoginKey, ALogin); }

namespace {
// An edit with its caption just above it.
QLineEdit *labeledEdit(QWidget *parent, const QString &objectName, const QString &caption, int left, int top, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setGeometry(left, top, width, 21);
    auto *l = new QLabel(caption, parent);
    l->setObjectName(objectName + QStringLiteral("Label"));
    l->setBuddy(e);
    l->adjustSize();
    // Puts the caption 3 pixels above the edit: with the edit's top at 29 and a label 15 high, the
    // label's top is 11.
    l->move(left, top - l->height() - 3);
    return e;
}
}  // namespace

TLoginForm::TLoginForm(QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Авторизация"));
    setFixedSize(284, 161);

    leLogin = labeledEdit(this, QStringLiteral("leLogin"), QStringLiteral("Логин"), 24, 29, 233);
    const QString remembered = RememberedLogin();
    leLogin->setText(remembered.isEmpty() ? QString::fromLatin1(DefaultLoginName) : remembered);
    lePass = labeledEdit(this, QStringLiteral("lePass"), QStringLiteral("Пароль"), 24, 77, 233);
    lePass->setEchoMode(QLineEdit::Password);

    btOk = new QPushButton(QStringLiteral("ОК"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setGeometry(101, 123, 75, 25);
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(182, 123, 75, 25);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(24, 112, 233, 2);
    pb->setTextVisible(false);
    pb->setRange(0, 100);
    pb->setValue(0);

    setTabOrder(leLogin, lePass);
    setTabOrder(lePass, btOk);
    setTabOrder(btOk, btCancel);
    // A remembered login needs only the password.
    if (remembered.isEmpty()) {
        leLogin->setFocus();
        leLogin->selectAll();
    } else {
        lePass->setFocus();
    }

    GuardAcceptOn(btOk, &QPushButton::clicked, this, &TLoginForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TLoginForm::~TLoginForm()
{
    // Clears the global only while it still points here, so a newer dialog registered in LoginForm
    // stays registered.
    if (LoginForm == this)
        LoginForm = nullptr;
}

void TLoginForm::LoginNotifyPosition(int APos, int AMax)
{
    pb->setMaximum(AMax);
    pb->setValue(APos);
    // Repaints at once because the catalogue loads inside btOkClick without going back to the
    // event loop, so an ordinary update would only be drawn at the end.
    pb->repaint();
}

void TLoginForm::btOkClick()
{
    pb->setValue(0);
    DB->Connect(leLogin->text(), lePass->text());
    // The progress hook, which captures this, is set only around Init and Login and removed on
    // both the failing and the succeeding path, so it never outlives the dialog.
    DB->ObjList->NotifyPosition = [this](int pos, int max) { LoginNotifyPosition(pos, max); };
    try {
        DB->Init();
        DB->Login(leLogin->text(), lePass->text());
    } catch (...) {
        DB->ObjList->NotifyPosition = nullptr;
        // Undoes Init and then the connection before rethrowing, so the next OK starts from a
        // disconnected DB.
        DB->Deinit();
        DB->Disconnect();
        throw;
    }
    DB->ObjList->NotifyPosition = nullptr;
    // The trimmed login is stored only after Init and Login have both returned.
    GuardCall([this] { RememberLogin(leLogin->text().trimmed()); });
}

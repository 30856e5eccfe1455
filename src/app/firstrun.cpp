/*
 * Shows a first-run dialog when no client.ini can be found and writes a per-user client.ini for
 * the database chosen there. The user picks a local file, which is created as a demo or empty
 * database unless it already exists, or a database on a server, which is opened once to prove it
 * answers. btOkClick dispatches to CreateLocal or ConnectServer. These report bad input and engine
 * failures by raising ExceptionPos tied to the offending control, through raiseOverEngine for
 * engine errors. The settings file is written and m_databaseName set only after every step
 * succeeded; EnsureClientIni is the entry point and reports whether a configuration now exists.
 */
#include "firstrun.h"

#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "dbcreate/dbcreate.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// Default file names inside UserDataDir for the demo and the empty database; the toggle handler in
// the constructor swaps between them.
const QString kDemoFile = QStringLiteral("demo.fdb");
const QString kEmptyFile = QStringLiteral("base.fdb");

// The wait cursor while the dialog works; restored however the work ends.
class TWaitCursor {
public:
    // Scoped holder: the override cursor is set here and removed in the destructor, including when
    // CreateVelmarixDatabase or Open throws. Copying is deleted so the restore cannot run twice.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};
// Raises AText on AControl over the exception being handled. The engine's
// own text goes under the box's details even when the engine said nothing
// more (its message is then its text).
[[noreturn]] void raiseOverEngine(const QString &AText, QWidget *AControl)
{
    // Must be called from inside a catch block: the bare throw rethrows the exception in flight so
    // its type can be examined.
    try {
        throw;
    } catch (const EIBError &e) {
        // When the message differs from the server text, or there is no server text,
        // RaiseExceptionPos is left to handle the exception in flight. Only when the two are equal
        // and non-empty is a detail ExceptionPos built from ServerText and nested explicitly.
        if (e.Message() != e.ServerText() || e.ServerText().isEmpty())
            RaiseExceptionPos(AText, AControl);
        ExceptionPos detail(e.ServerText());
        detail.Detail = true;
        throw ExceptionPos(AText, AControl, std::make_exception_ptr(detail));
    } catch (const EAbort &) {
        throw;
    } catch (...) {
        RaiseExceptionPos(AText, AControl);
    }
}
}  // namespace

// The folder where local databases go by default: a subfolder of the platform's generic writable
// data location. It is not created here.
QString UserDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velmarix"));
}

void WriteUserClientIni(const QString &ADatabaseName, const QString &AUser, const QString &APassword)
{
    // The file is read by TIniFile: values as they are, one per line.
    for (const QString &v : {ADatabaseName, AUser, APassword})
        if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')))
            RaiseExceptionPos(QStringLiteral("Параметры соединения не могут содержать перевод строки."));
    const QString dir = UserConfigDir();
    if (!QDir().mkpath(dir))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось создать папку настроек \"%s\"."), {dir});
    const QString path = UserClientIniPath();
    // Example result: "[DataBase]\nDataBaseName=/data/x.fdb\nuser_name=SYSDBA\n". An empty user or
    // password leaves its line out entirely.
    QByteArray text = "[DataBase]\nDataBaseName=" + ADatabaseName.toUtf8() + "\n";
    if (!AUser.isEmpty())
        text += "user_name=" + AUser.toUtf8() + "\n";
    if (!APassword.isEmpty())
        text += "password=" + APassword.toUtf8() + "\n";
    // Created readable by the user alone, before a byte of it is written.
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    QFile f(path);
    // The permissions at open apply when the file is created; setPermissions also narrows an
    // existing file that had wider ones. A short write or a failed flush counts as failure.
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate, own) && f.setPermissions(own)
                    && f.write(text) == text.size() && f.flush();
    if (!ok) {
        const QString why = f.errorString();
        f.close();
        // A half-written settings file is removed, so the next start does not find it and take the
        // first run as done.
        QFile::remove(path);
        RaiseExceptionPosFmt(QStringLiteral("Не удалось записать файл настроек \"%s\": %s"), {path, why});
    }
}

TFirstRunForm::TFirstRunForm(QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FirstRunForm"));
    setWindowTitle(QStringLiteral("Первый запуск"));

    // The path is shown in native separators so it matches what the user sees in a file manager.
    lbIntro =
        new QLabel(FormatStr(QStringLiteral("Файл настроек client.ini не найден. Выберите базу данных, с которой будет "
                                            "работать программа. Выбор запоминается в файле\n%s."),
                             {QDir::toNativeSeparators(UserClientIniPath())}),
                   this);
    lbIntro->setObjectName(QStringLiteral("lbIntro"));
    lbIntro->setWordWrap(true);

    rbDemo = new QRadioButton(QStringLiteral("&Демонстрационная база: пример компании с данными"), this);
    rbDemo->setObjectName(QStringLiteral("rbDemo"));
    rbEmpty = new QRadioButton(QStringLiteral("&Новая пустая база данных"), this);
    rbEmpty->setObjectName(QStringLiteral("rbEmpty"));
    rbServer = new QRadioButton(QStringLiteral("База данных на &сервере Firebird"), this);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    auto *group = new QButtonGroup(this);
    for (QRadioButton *rb : {rbDemo, rbEmpty, rbServer})
        group->addButton(rb);

    // The local database: its file, in the user's data folder unless changed.
    leFile = new QLineEdit(QDir::toNativeSeparators(QDir(UserDataDir()).filePath(kDemoFile)), this);
    leFile->setObjectName(QStringLiteral("leFile"));
    leFile->setMinimumWidth(360);
    lbFile = new QLabel(QStringLiteral("&Файл базы:"), this);
    lbFile->setObjectName(QStringLiteral("lbFile"));
    lbFile->setBuddy(leFile);
    btFile = new QPushButton(QStringLiteral("..."), this);
    btFile->setObjectName(QStringLiteral("btFile"));
    btFile->setToolTip(QStringLiteral("Выбрать файл"));
    // Width is tied to the button's height, keeping the "..." button about square at any font
    // size.
    btFile->setFixedWidth(btFile->sizeHint().height() + 8);
    lbLogins = new QLabel(QStringLiteral("Вход в новую базу: логин admin, пароль velmarix."), this);
    lbLogins->setObjectName(QStringLiteral("lbLogins"));

    auto *local = new QGroupBox(QStringLiteral("База на этом компьютере"), this);
    local->setObjectName(QStringLiteral("gbLocal"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(lbFile);
    fileRow->addWidget(leFile, 1);
    fileRow->addWidget(btFile);
    auto *localLay = new QVBoxLayout(local);
    localLay->addWidget(rbDemo);
    localLay->addWidget(rbEmpty);
    localLay->addLayout(fileRow);
    localLay->addWidget(lbLogins);

    // The server's database.
    leHost = new QLineEdit(this);
    leHost->setObjectName(QStringLiteral("leHost"));
    leHost->setPlaceholderText(QStringLiteral("например db.example.org"));
    lePath = new QLineEdit(this);
    lePath->setObjectName(QStringLiteral("lePath"));
    lePath->setPlaceholderText(QStringLiteral("например /var/lib/firebird/3.0/data/velmarix.fdb"));
    leUser = new QLineEdit(this);
    leUser->setObjectName(QStringLiteral("leUser"));
    lePassword = new QLineEdit(this);
    lePassword->setObjectName(QStringLiteral("lePassword"));
    lePassword->setEchoMode(QLineEdit::Password);
    auto *server = new QGroupBox(QStringLiteral("База на сервере"), this);
    server->setObjectName(QStringLiteral("gbServer"));
    auto *serverLay = new QVBoxLayout(server);
    serverLay->addWidget(rbServer);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("С&ервер:"), leHost);
    form->addRow(QStringLiteral("&Путь к базе на сервере:"), lePath);
    form->addRow(QStringLiteral("Ваш л&огин:"), leUser);
    form->addRow(QStringLiteral("П&ароль:"), lePassword);
    serverLay->addLayout(form);

    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setWordWrap(true);

    btOk = new QPushButton(QStringLiteral("Продолжить"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(lbIntro);
    lay->addWidget(local);
    lay->addWidget(server);
    lay->addWidget(lbStatus);
    lay->addLayout(buttons);
    // SetFixedSize makes the dialog take its layout's size hint and stay unresizable.
    lay->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(rbDemo, rbEmpty);
    setTabOrder(rbEmpty, leFile);
    setTabOrder(leFile, btFile);
    setTabOrder(btFile, rbServer);
    setTabOrder(rbServer, leHost);
    setTabOrder(leHost, lePath);
    setTabOrder(lePath, leUser);
    setTabOrder(leUser, lePassword);
    setTabOrder(lePassword, btOk);
    setTabOrder(btOk, btCancel);

    // UpdateControls is called explicitly because the toggled connections below do not exist yet
    // when the demo button is checked.
    rbDemo->setChecked(true);
    rbDemo->setFocus();
    UpdateControls();

    // Switching between the demo and the empty base follows with the file
    // name, as long as the user has not typed one of their own.
    connect(rbDemo, &QRadioButton::toggled, this, [this](bool on) {
        // rbDemo's toggled fires both when it is checked and when it is unchecked, including when
        // the server option is chosen. From unchecked to checked, a field still showing the
        // default base.fdb path becomes demo.fdb, and the reverse. Any other text is left alone.
        const QString from = QDir(UserDataDir()).filePath(on ? kEmptyFile : kDemoFile);
        const QString to = QDir(UserDataDir()).filePath(on ? kDemoFile : kEmptyFile);
        if (QDir::fromNativeSeparators(leFile->text()) == from)
            leFile->setText(QDir::toNativeSeparators(to));
    });
    for (QRadioButton *rb : {rbDemo, rbEmpty, rbServer})
        connect(rb, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    // The Ok handler raises exceptions for bad input instead of returning a status; the dialog is
    // accepted through GuardAcceptOn.
    GuardConnect(btFile, &QPushButton::clicked, this, &TFirstRunForm::btFileClick);
    GuardAcceptOn(btOk, &QPushButton::clicked, this, &TFirstRunForm::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFirstRunForm::UpdateControls()
{
    // The local and server groups are mutually exclusive: each control is enabled only for its own
    // option, and labels go with their fields.
    const bool local = !rbServer->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{lbFile, leFile, btFile, lbLogins})
        w->setEnabled(local);
    for (QWidget *w : std::initializer_list<QWidget *>{leHost, lePath, leUser, lePassword})
        w->setEnabled(!local);
}

void TFirstRunForm::btFileClick()
{
    // The data folder is created first so the save dialog can open in it on a first start.
    QDir().mkpath(UserDataDir());
    const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Файл новой базы данных"),
                                                   QDir::fromNativeSeparators(leFile->text()),
                                                   QStringLiteral("Базы данных Firebird (*.fdb)"));
    // An empty result means the dialog was cancelled, so the typed name is kept.
    if (!f.isEmpty())
        leFile->setText(QDir::toNativeSeparators(f));
}

void TFirstRunForm::btOkClick()
{
    // A status left from an earlier failed attempt is cleared before the new one starts.
    lbStatus->clear();
    if (rbServer->isChecked())
        ConnectServer();
    else
        CreateLocal();
}

void TFirstRunForm::CreateLocal()
{
    const QString text = QDir::fromNativeSeparators(leFile->text().trimmed());
    if (text.isEmpty())
        RaiseExceptionPos(QStringLiteral("Укажите файл базы данных."), leFile);
    // A host:path name is refused here so a server database is not created or treated as a local
    // file.
    if (IsServerDatabaseName(text))
        RaiseExceptionPos(QStringLiteral("Укажите файл на этом компьютере; базу на сервере выберите ниже."), leFile);
    // A relative name is taken in the data folder, not wherever the program
    // happened to start.
    const QString path = QDir::cleanPath(QDir(UserDataDir()).absoluteFilePath(text));
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось создать папку \"%s\" для базы данных."),
                             {QDir::toNativeSeparators(dir)}, leFile);
    if (QFileInfo::exists(path)) {
        // A base left by an earlier start whose settings were removed.
        if (ShowMsgDlg(FormatStr(QStringLiteral("Файл \"%s\" уже существует. Подключиться к нему?"),
                                 {QDir::toNativeSeparators(path)}),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, leFile)
            != QMessageBox::Yes)
            Abort();
    } else {
        TCreateDbOptions o;
        o.DatabaseName = path;
        // A new local database is created as SYSDBA with no password in the parameters; the same
        // user goes into client.ini below.
        o.Params = {QStringLiteral("user_name=SYSDBA")};
        o.Demo = rbDemo->isChecked();
        // The work runs on the GUI thread with no event loop turning, so each progress line is
        // repainted at once to become visible.
        o.Log = [this](const QString &line) {
            lbStatus->setText(line);
            lbStatus->repaint();
        };
        lbStatus->setText(QStringLiteral("Создание базы данных..."));
        lbStatus->repaint();
        try {
            TWaitCursor wait;
            CreateVelmarixDatabase(o);
        } catch (...) {
            lbStatus->clear();
            raiseOverEngine(
                FormatStr(QStringLiteral("Не удалось создать базу данных \"%s\"."), {QDir::toNativeSeparators(path)}),
                leFile);
        }
        lbStatus->clear();
    }
    // Reached both after creating a database and after agreeing to reuse an existing file.
    WriteUserClientIni(path, QStringLiteral("SYSDBA"), QString());
    m_databaseName = path;
}

void TFirstRunForm::ConnectServer()
{
    const QString host = leHost->text().trimmed();
    const QString path = lePath->text().trimmed();
    const QString user = leUser->text().trimmed();
    if (host.isEmpty())
        RaiseExceptionPos(QStringLiteral("Укажите адрес сервера."), leHost);
    // The database name is built as host:path, so a colon in the host would make the split
    // ambiguous. A port is written as host/port instead, e.g. "server/3050".
    if (host.contains(QLatin1Char(':')) || host.contains(QLatin1Char(' ')))
        RaiseExceptionPos(QStringLiteral("Адрес сервера не может содержать двоеточие или пробел; порт указывается "
                                         "через косую черту: сервер/3050."),
                          leHost);
    if (path.isEmpty())
        RaiseExceptionPos(QStringLiteral("Укажите путь к базе данных на сервере."), lePath);
    if (user.isEmpty())
        RaiseExceptionPos(QStringLiteral("Укажите ваш логин: на сервере он проверяет и пароль."), leUser);
    const QString name = host + QLatin1Char(':') + path;
    // The settings are kept only for a base that answers.
    lbStatus->setText(QStringLiteral("Подключение к серверу..."));
    lbStatus->repaint();
    try {
        TWaitCursor wait;
        TIBDatabase db;
        db.LoginPrompt = false;
        db.DatabaseName = name;
        // Tried as the login's own engine user; neither is written down:
        // every login gives them at the login box.
        db.Params = {QStringLiteral("user_name=") + user, QStringLiteral("password=") + lePassword->text(),
                     QStringLiteral("lc_ctype=UTF8"), QStringLiteral("sql_role_name=VMX_USER")};
        // Opened and closed at once: the connection only tests reachability and is not kept.
        db.Open();
        db.Close();
    } catch (...) {
        lbStatus->clear();
        raiseOverEngine(FormatStr(QStringLiteral("Не удалось подключиться к базе данных \"%s\"."), {name}), leHost);
    }
    lbStatus->clear();
    // Only host:path is stored; user_name and password lines are left out of client.ini.
    WriteUserClientIni(name, QString(), QString());
    m_databaseName = name;
}

bool EnsureClientIni(QWidget *AParent)
{
    // An existing client.ini means nothing to do. Otherwise the result is true only when the
    // dialog was accepted, which happens after settings were written.
    if (!FindClientIni().isEmpty())
        return true;
    TFirstRunForm dlg(AParent);
    return ExecModal(dlg) == QDialog::Accepted;
}

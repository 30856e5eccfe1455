#include "appfixture.h"

#include "db/ibsql.h"
#include "db/password.h"
#include "support/testdb.h"
#include "ui/widgets/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

DialogScript::DialogScript()
{
    InstallUiHooks();
    SetMsgDlgHook([this](QMessageBox &box) {
        ShownBox b;
        b.text = box.text();
        b.title = box.windowTitle();
        b.icon = box.icon();
        b.owner = box.parentWidget();
        for (QAbstractButton *btn : box.buttons())
            b.buttons << btn->text();
        boxes.push_back(b);
        return answer;
    });
    SetModalHook([this](QDialog &dlg) {
        if (m_modals.empty()) {
            ADD_FAILURE() << "unexpected modal dialog " << dlg.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        auto step = std::move(m_modals.front());
        m_modals.pop_front();
        return step(dlg);
    });
}

DialogScript::~DialogScript()
{
    SetMsgDlgHook(nullptr);
    SetModalHook(nullptr);
}

void DialogScript::ExpectModal(std::function<int(QDialog &)> step) { m_modals.push_back(std::move(step)); }

bool WaitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

namespace {
struct User {
    int id;
    const char *login;
    const char *name;
    bool admin;
};

const User kUsers[] = {
    {1, "admin", "Администратор", true},
    {2, "ivanov", "Иванов Иван", false},
    {3, "petrova", "Петрова Мария", false},
    {4, "sidorov", "Сидоров Пётр", false},
};

// A database with the user table and an empty catalogue, built once per
// run (hashing is slow on purpose) and copied for each test.
QString seedDatabase()
{
    const QString path = CreateEmptyDatabase();
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.Open();
    TIBTransaction tr(&db);
    tr.Params = {QStringLiteral("nowait"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    tr.StartTransaction();
    {
        TIBSQL q(&db, &tr);
        q.SetText(QStringLiteral("create table USR (USR_ID integer not null primary key, "
                                 "USR_LOGIN varchar(31) character set UTF8 not null unique, "
                                 "USR_NAME varchar(100) character set UTF8, "
                                 "USR_PWHASH varchar(255) character set UTF8, "
                                 "USR_ADMIN smallint default 0 not null)"));
        q.ExecQuery();
        // An empty catalogue: login loads it before it looks the user up.
        q.SetText(QStringLiteral("create table OBJ (OBJ_ID integer not null primary key)"));
        q.ExecQuery();
    }
    tr.Commit();
    tr.StartTransaction();
    {
        TIBSQL q(&db, &tr);
        q.SetText(QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_NAME, USR_PWHASH, USR_ADMIN) "
                                 "values (:ID, :LOGIN, :NAME, :HASH, :ADMIN)"));
        const QString hash = HashPassword(QStringLiteral("velmarix"));
        for (const User &u : kUsers) {
            q.SetParamInt(QStringLiteral("ID"), u.id);
            q.SetParamStr(QStringLiteral("LOGIN"), QString::fromUtf8(u.login));
            q.SetParamStr(QStringLiteral("NAME"), QString::fromUtf8(u.name));
            // Each user gets a hash of its own salt.
            q.SetParamStr(QStringLiteral("HASH"), u.id == 1 ? hash : HashPassword(QStringLiteral("velmarix")));
            q.SetParamInt(QStringLiteral("ADMIN"), u.admin ? 1 : 0);
            q.ExecQuery();
        }
    }
    tr.Commit();
    db.Close();
    return path;
}
} // namespace

QString FreshUserDatabase()
{
    static const QString seed = seedDatabase();
    const QString path = FreshTestPath();
    if (!QFile::copy(seed, path))
        throw std::runtime_error("cannot copy the user database");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

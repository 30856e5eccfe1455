// The first start of an installed client: where client.ini is looked for,
// and the dialog that creates the user's database and writes the user's
// client.ini when there is none.
#include "app/firstrun.h"
#include "app/mainform.h"
#include "appfixture.h"
#include "db/tdb.h"
#include "dbcreate/serverusers.h"
#include "support/testdb.h"
#include "ui/widgets/dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

namespace {

// The logins the demo database is expected to carry; each one must log in with the single test
// password that loginAs types.
const QString kDemoLogins[] = {QStringLiteral("admin"), QStringLiteral("ivanov"), QStringLiteral("petrova"),
                               QStringLiteral("sidorov")};

// The permission bits of a file, as ls shows them; -1 when it is missing.
int fileMode(const QString &path)
{
    // Zero-initialised so no field is left indeterminate when stat fails.
    struct stat st {};
    // stat takes a native byte path, hence encodeName; any failure, not only a missing file, gives
    // -1.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so a private file reads as octal 0600 (384 decimal).
    return int(st.st_mode & 07777);
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty one compare alike.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks a radio button on its round mark, as the user does.
void clickRadio(QRadioButton *rb) { QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(6, rb->height() / 2)); }

// A fresh folder's name pattern under the tests' temporary folder.
QString tempPattern()
{
    // The environment variable lets a run choose where temporary folders go, falling back to the
    // system temporary path; mkpath makes sure that base exists before QTemporaryDir uses the
    // pattern.
    const QString base = qEnvironmentVariable("VELMARIX_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    // QTemporaryDir replaces the trailing XXXXXX with random characters, so each fixture gets a
    // folder of its own.
    return base + QStringLiteral("/firstrun-XXXXXX");
}

// A message box as shown, with the engine's text kept under its details.
struct TBox {
    // text is the box's main message; details holds its detailed text, where the failure tests
    // expect the engine's own message.
    QString text, details;
};

// Each test gets a private home: the config and data lookups point into a temporary folder,
// message boxes are recorded and answered instead of shown, and modal dialogs are handled by
// callbacks queued on script.
class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the temporary folder the variables below would point nowhere usable, so the test
        // stops here.
        ASSERT_TRUE(home.isValid());
        // Saved so TearDown can put both variables back for later tests.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        // Whatever the test finds must come from the user's folders.
        ASSERT_FALSE(QFile::exists(ExeClientIniPath())) << "a client.ini lies next to the test program";
        // Every box is recorded and answered with answer as it stands when the box appears, so a
        // test can check the texts and also choose Yes or No for a question.
        SetMsgDlgHook([this](QMessageBox &box) {
            boxes.push_back({box.text(), box.detailedText()});
            return answer;
        });
    }

    // The main window goes first, then the check that no queued dialog callback is left unused,
    // then the environment is restored.
    void TearDown() override
    {
        delete form.data();
        FlushDeletes();
        // A callback still queued means the code under test never opened a dialog the test
        // expected.
        EXPECT_EQ(script.PendingModals(), 0);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qputenv("XDG_DATA_HOME", m_oldData);
    }

    // Follows XDG_CONFIG_HOME as set in SetUp; the tests compare found paths against it.
    QString configPath() const { return home.filePath(QStringLiteral("config/Velmarix/client.ini")); }
    // Follows XDG_DATA_HOME as set in SetUp, with file appended inside the application's
    // subfolder.
    QString dataPath(const QString &file) const { return home.filePath(QStringLiteral("data/Velmarix/") + file); }

    // Runs the start-up check; STEP drives the first-run dialog and returns
    // what EnsureClientIni returned.
    bool runFirstStart(const std::function<void(TFirstRunForm &)> &step)
    {
        // Set from the callback so a dialog that never opened can be told apart from one that was
        // cancelled.
        bool seen = false;
        script.ExpectModal([&](QDialog &dlg) {
            seen = true;
            // The cast yields null for any other dialog type, which is reported instead of being
            // passed to step.
            auto *f = qobject_cast<TFirstRunForm *>(&dlg);
            EXPECT_NE(f, nullptr) << "the first modal dialog is not the first-run dialog";
            if (f)
                step(*f);
            // The result after step is what the callback returns, so a step that ends by clicking
            // Cancel reports Rejected.
            return dlg.result();
        });
        // The call returns only after the queued callback has driven the dialog.
        const bool r = EnsureClientIni(nullptr);
        EXPECT_TRUE(seen) << "the first-run dialog did not open";
        return r;
    }

    // Starts the main window on whatever client.ini the lookup finds and
    // logs in as LOGIN.
    bool loginAs(const QString &login)
    {
        // login is captured by value because the callback runs later, while the new main window
        // starts up.
        script.ExpectModal([login](QDialog &dlg) {
            auto *leLogin = dlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
            auto *lePass = dlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
            auto *btOk = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
            // The widgets are found by object name; if any is missing the dialog is rejected, so
            // the window does not initialise and the login counts as failed.
            if (!(leLogin && lePass && btOk)) {
                ADD_FAILURE() << "no login dialog";
                return int(QDialog::Rejected);
            }
            leLogin->setText(login);
            // Every demo and server user in these tests has this password.
            lePass->setText(QStringLiteral("velmarix"));
            QTest::mouseClick(btOk, Qt::LeftButton);
            return dlg.result();
        });
        form = new TMainForm;
        form->show();
        // Waits until the queued login callback has been used up, which happens once the window
        // shows its login dialog.
        WaitFor([this] { return script.PendingModals() == 0; });
        // form is a QPointer, so a window that has already been deleted reads as null and ok is
        // false.
        const bool ok = form && form->IsInited();
        // Deleted here so the next loginAs in the same test starts from a fresh window.
        delete form.data();
        FlushDeletes();
        return ok;
    }

    // A member initialiser, so the folder exists before SetUp checks it.
    QTemporaryDir home{tempPattern()};
    DialogScript script;
    std::vector<TBox> boxes;
    // Reply given to every recorded box; a test sets it before a question is expected.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // As a QPointer it becomes null once its window is deleted, so the delete in TearDown deletes
    // null instead of a freed window.
    QPointer<TMainForm> form;

private:
    QByteArray m_oldConfig, m_oldData;
};

TEST_F(FirstRunTest, ClientIniIsLookedForNextToTheProgramThenInTheUsersFolder)
{
    // Before any file exists, the user's paths follow the XDG variables, nothing is found, and the
    // default place to write is the one beside the program.
    EXPECT_EQ(UserClientIniPath(), configPath());
    EXPECT_EQ(UserDataDir(), home.filePath(QStringLiteral("data/Velmarix")));
    EXPECT_EQ(FindClientIni(), QString());
    EXPECT_EQ(DefaultClientIniPath(), ExeClientIniPath());

    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath()).absolutePath()));
    {
        QFile f(configPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=/srv/user.fdb\n");
    }
    // Once the user's file exists it is both the file found and the default.
    EXPECT_EQ(FindClientIni(), configPath());
    EXPECT_EQ(DefaultClientIniPath(), configPath());
    EXPECT_EQ(ReadClientIni(DefaultClientIniPath()).DataBaseName, QStringLiteral("/srv/user.fdb"));
    // With a file found, the first start asks nothing (an unexpected dialog
    // fails the test).
    EXPECT_TRUE(EnsureClientIni(nullptr));

    // A client.ini next to the program wins over the user's.
    const QString exeIni = ExeClientIniPath();
    {
        QFile f(exeIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=/srv/beside.fdb\n");
    }
    // Both results are taken and the file beside the program removed before any check, so it is
    // gone whatever the checks report; SetUp of later tests asserts it is absent.
    const QString found = FindClientIni();
    const QString read = ReadClientIni(DefaultClientIniPath()).DataBaseName;
    QFile::remove(exeIni);
    EXPECT_EQ(found, exeIni);
    EXPECT_EQ(read, QStringLiteral("/srv/beside.fdb"));
    // With that file gone the lookup falls back to the user's file.
    EXPECT_EQ(FindClientIni(), configPath());
}

TEST_F(FirstRunTest, DemoDatabaseIsCreatedInTheDataFolderAndItsUsersLogIn)
{
    // The demo choice is preselected with demo.fdb in the data folder, so OK alone creates it; the
    // host field stays disabled for a local file.
    ASSERT_TRUE(runFirstStart([&](TFirstRunForm &f) {
        EXPECT_TRUE(f.rbDemo->isChecked());
        EXPECT_EQ(QDir::fromNativeSeparators(f.leFile->text()), dataPath(QStringLiteral("demo.fdb")));
        EXPECT_FALSE(f.leHost->isEnabled());
        QTest::mouseClick(f.btOk, Qt::LeftButton);
    }));
    // This path should show no box at all; any recorded one is reported with its details.
    for (const TBox &b : boxes)
        ADD_FAILURE() << "box shown: " << b.text.toStdString() << " / " << b.details.toStdString();
    const QString db = dataPath(QStringLiteral("demo.fdb"));
    ASSERT_TRUE(QFile::exists(db));
    ASSERT_EQ(FindClientIni(), configPath());
    // 0600: read and write for the owner, nothing for group or others.
    EXPECT_EQ(fileMode(configPath()), 0600);
    EXPECT_EQ(ReadClientIni(configPath()).DataBaseName, db);
    // The demo company is there, with its users.
    EXPECT_EQ(QueryValue(db, QStringLiteral("select count(*) from USR where USR_LOGIN = :P"), QStringLiteral("ivanov"))
                  .toInt(),
              1);
    // Each login runs in a fresh main window started by loginAs.
    for (const QString &login : kDemoLogins)
        EXPECT_TRUE(loginAs(login)) << "login as " << login.toStdString() << " failed";
    // The next start goes straight to the login.
    EXPECT_TRUE(EnsureClientIni(nullptr));
}

TEST_F(FirstRunTest, EmptyDatabaseHasTheAdministratorOnly)
{
    ASSERT_TRUE(runFirstStart([&](TFirstRunForm &f) {
        // Choosing the empty database switches the suggested file to base.fdb.
        clickRadio(f.rbEmpty);
        EXPECT_TRUE(f.rbEmpty->isChecked());
        EXPECT_EQ(QDir::fromNativeSeparators(f.leFile->text()), dataPath(QStringLiteral("base.fdb")));
        QTest::mouseClick(f.btOk, Qt::LeftButton);
    }));
    const QString db = dataPath(QStringLiteral("base.fdb"));
    ASSERT_TRUE(QFile::exists(db));
    // The empty choice must not also create the demo file.
    EXPECT_FALSE(QFile::exists(dataPath(QStringLiteral("demo.fdb"))));
    EXPECT_EQ(ReadClientIni(FindClientIni()).DataBaseName, db);
    EXPECT_EQ(fileMode(configPath()), 0600);
    EXPECT_EQ(QueryValue(db, QStringLiteral("select count(*) from USR where USR_LOGIN = :P"), QStringLiteral("ivanov"))
                  .toInt(),
              0);
    EXPECT_TRUE(loginAs(QStringLiteral("admin")));
    // The empty database lacks the demo users, so a demo login must fail.
    EXPECT_FALSE(loginAs(QStringLiteral("ivanov")));
}

TEST_F(FirstRunTest, ServerWithoutAddressIsRefusedAndNothingIsWritten)
{
    // A server choice with a path but no host must keep the dialog open; Cancel then makes
    // EnsureClientIni return false.
    EXPECT_FALSE(runFirstStart([&](TFirstRunForm &f) {
        clickRadio(f.rbServer);
        EXPECT_TRUE(f.leHost->isEnabled());
        EXPECT_FALSE(f.leFile->isEnabled());
        f.lePath->setText(QStringLiteral("/var/lib/firebird/velmarix.fdb"));
        QTest::mouseClick(f.btOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible()) << "the dialog closed on an empty server address";
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    // Exactly one box, the refusal; no connection is tried.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Укажите адрес сервера."));
    EXPECT_FALSE(QFile::exists(configPath()));
    // Nothing is written, so the next start asks again.
    EXPECT_EQ(FindClientIni(), QString());
}

TEST_F(FirstRunTest, ServerThatDoesNotAnswerIsRefusedWithTheEnginesText)
{
    EXPECT_FALSE(runFirstStart([&](TFirstRunForm &f) {
        clickRadio(f.rbServer);
        // Port 1 of this machine: nobody listens there.
        f.leHost->setText(QStringLiteral("127.0.0.1/1"));
        f.lePath->setText(QStringLiteral("/var/lib/firebird/velmarix.fdb"));
        f.leUser->setText(QStringLiteral("ivanov"));
        f.lePassword->setText(QStringLiteral("secret"));
        QTest::mouseClick(f.btOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("Не удалось подключиться к базе данных \"127.0.0.1/1:/var/lib/firebird/velmarix.fdb\".")))
        << boxes[0].text.toStdString();
    // The engine's error is put in the box's detailed text.
    EXPECT_FALSE(boxes[0].details.isEmpty()) << "the engine's text is missing";
    EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(FirstRunTest, DatabaseThatCannotBeCreatedIsReportedAndNothingIsWritten)
{
    EXPECT_FALSE(runFirstStart([&](TFirstRunForm &f) {
        // No file can be made there, whoever runs the test.
        f.leFile->setText(QStringLiteral("/proc/velmarix-firstrun.fdb"));
        QTest::mouseClick(f.btOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("Не удалось создать базу данных \"/proc/velmarix-firstrun.fdb\".")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].details.isEmpty()) << "the engine's text is missing";
    EXPECT_FALSE(QFile::exists(configPath()));
    // A failed create leaves no file behind.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/velmarix-firstrun.fdb")));
}

TEST_F(FirstRunTest, DataFolderThatCannotBeMadeIsReported)
{
    // The data folder's parent is a file.
    const QString blocker = home.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With the data home set to a regular file, the application's subfolder cannot be made beneath
    // it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    EXPECT_FALSE(runFirstStart([&](TFirstRunForm &f) {
        QTest::mouseClick(f.btOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    ASSERT_EQ(boxes.size(), 1u);
    // The folder named is the data home plus the application's subfolder.
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Не удалось создать папку \"%1\" для базы данных.").arg(blocker + "/Velmarix"));
    EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(FirstRunTest, ExistingFileIsUsedOnlyWhenTheUserAgrees)
{
    const QString db = dataPath(QStringLiteral("demo.fdb"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(db).absolutePath()));
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left by an earlier start");
    }
    // With No, the dialog stays open and the existing file is neither used nor changed.
    answer = QMessageBox::No;
    EXPECT_FALSE(runFirstStart([&](TFirstRunForm &f) {
        QTest::mouseClick(f.btOk, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("уже существует"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(configPath()));
    EXPECT_EQ(readAll(db), QByteArray("left by an earlier start"));

    // With Yes, the existing file is taken as it is, without being recreated, which the unchanged
    // bytes confirm.
    answer = QMessageBox::Yes;
    // A second first start in the same test; boxes keeps the earlier entry, and the Yes question
    // adds another.
    EXPECT_TRUE(runFirstStart([&](TFirstRunForm &f) { QTest::mouseClick(f.btOk, Qt::LeftButton); }));
    EXPECT_EQ(ReadClientIni(configPath()).DataBaseName, db);
    EXPECT_EQ(readAll(db), QByteArray("left by an earlier start"));
}

TEST_F(FirstRunTest, UserClientIniIsReadableByTheUserAlone)
{
    // An earlier file readable by everyone is replaced and closed up.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath()).absolutePath()));
    {
        QFile f(configPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The extra line makes the old file longer than the new one, so a tail left over by an
        // in-place write would show in the byte comparison.
        f.write("[DataBase]\nDataBaseName=old.fdb\npassword=old\nsomething=long enough to be left over\n");
        // 0644: read and write for the owner, read for group and others.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    ASSERT_EQ(fileMode(configPath()), 0644);
    WriteUserClientIni(QStringLiteral("db.example.org:/data/velmarix.fdb"), QStringLiteral("CLERK"),
                       QStringLiteral("secret"));
    EXPECT_EQ(fileMode(configPath()), 0600);
    // The exact bytes show the file was replaced rather than merged: only the database name,
    // user_name and password remain under [DataBase].
    EXPECT_EQ(readAll(configPath()), QByteArray("[DataBase]\nDataBaseName=db.example.org:/data/velmarix.fdb\n"
                                                "user_name=CLERK\npassword=secret\n"));
    const TClientIni ini = ReadClientIni(configPath());
    EXPECT_EQ(ini.DataBaseName, QStringLiteral("db.example.org:/data/velmarix.fdb"));
    // Params holds the other keys as key=value strings.
    EXPECT_TRUE(ini.Params.contains(QStringLiteral("password=secret")));
    EXPECT_TRUE(ini.Params.contains(QStringLiteral("user_name=CLERK")));
    // A value that would break the file is refused, and the file stays.
    EXPECT_THROW(WriteUserClientIni(QStringLiteral("a.fdb\npassword=x"), QStringLiteral("SYSDBA"), QString()),
                 ExceptionPos);
    // A line break in the database name would add a key of its own, so the write is refused with
    // ExceptionPos and the earlier file still reads back unchanged.
    EXPECT_EQ(ReadClientIni(configPath()).DataBaseName, QStringLiteral("db.example.org:/data/velmarix.fdb"));
}

}  // namespace

// A database on the server: the dialog tries it as the user's own login and
// keeps the database's name only, no user and no password; then the login
// box logs in to the server as that login.
TEST_F(FirstRunTest, ServerDatabaseIsKeptByNameAloneAndTheLoginIsTheServers)
{
    // Needs a reachable database server; without one the test is skipped, giving the reason.
    const TTestServer server = TestServer();
    if (!server.SkipReason.isEmpty())
        GTEST_SKIP() << server.SkipReason.toStdString();
    // The returned name is host, a colon, then the path on the server.
    const QString db = CopyTemplateToServer(server);
    // host.size() + 1 skips the host and its colon: for host h and name h:/p, file is /p.
    const QString host = server.Host, file = db.mid(host.size() + 1);
    const QStringList sysParams = server.SysdbaParams();
    TServerUsersOptions o;
    o.DatabaseName = db;
    o.Params = sysParams;
    // Creates server logins for each demo login with the shared test password, using the server's
    // SysdbaParams.
    for (const char *l : {"admin", "ivanov", "petrova", "sidorov"})
        o.Passwords.insert(QString::fromLatin1(l), QStringLiteral("velmarix"));
    SetUpServerUsers(o);

    // OK tries the connection as the login and password entered before anything is written.
    ASSERT_TRUE(runFirstStart([&](TFirstRunForm &f) {
        clickRadio(f.rbServer);
        f.leHost->setText(host);
        f.lePath->setText(file);
        f.leUser->setText(QStringLiteral("ivanov"));
        f.lePassword->setText(QStringLiteral("velmarix"));
        QTest::mouseClick(f.btOk, Qt::LeftButton);
    }));
    QFile ini(configPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Only the database name is stored; neither the user nor the password appears in the file.
    EXPECT_EQ(QString::fromUtf8(ini.readAll()), "[DataBase]\nDataBaseName=" + db + "\n");
    ini.close();
    // The login box then authenticates against the server as that same login.
    EXPECT_TRUE(loginAs(QStringLiteral("ivanov")));

    // Removes the copied database from the server.
    DropServerDatabase(server, db);
}

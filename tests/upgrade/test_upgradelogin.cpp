// The login dialog on a database of the first version: it says which
// version the database has, which one the program needs and what to run,
// stays open, and once the database is upgraded the same dialog logs in.

#include "app/appfixture.h"
#include "app/mainform.h"
#include "db/dbversion.h"
#include "db/tdb.h"
#include "fixturedb.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

// Runs the admin executable with AArgs and returns its exit code. Standard input reads from the
// null device, so a prompt gets end of input at once instead of waiting for a key. The wait is
// capped at 300000 ms, which is five minutes.
int Admin(const QStringList &AArgs)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), AArgs);
    p.waitForFinished(300000);
    return p.exitCode();
}

// Finds the controls by object name. The dialog is reused for a second try, so each field is
// cleared first; keyClicks would otherwise append to the earlier text. ASSERT_TRUE leaves only
// this helper, not the calling test.
void TypeAndPressOk(QDialog &ADlg, const QString &ALogin)
{
    auto *leLogin = ADlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
    auto *lePass = ADlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
    auto *btOk = ADlg.findChild<QPushButton *>(QStringLiteral("btOk"));
    ASSERT_TRUE(leLogin && lePass && btOk);
    leLogin->clear();
    QTest::keyClicks(leLogin, ALogin);
    lePass->clear();
    QTest::keyClicks(lePass, QStringLiteral("velmarix"));
    QTest::mouseClick(btOk, Qt::LeftButton);
}

TEST(UpgradeLogin, TheLoginDialogNamesBothVersionsAndWhatToRun)
{
    const QString path = RestoreFixture(QStringLiteral("v1-demo.fbk.gz"));
    const QString ini = WriteClientIni(path);

    DialogScript script;
    // Runs when the modal login dialog opens. The value it returns is taken as that dialog's
    // result.
    script.ExpectModal([&](QDialog &ADlg) {
        TypeAndPressOk(ADlg, QStringLiteral("ivanov"));
        EXPECT_TRUE(ADlg.isVisible());
        EXPECT_NE(ADlg.result(), int(QDialog::Accepted));
        // The first try must refuse with exactly one message box and leave the dialog open.
        EXPECT_EQ(script.boxes.size(), 1u);
        if (!script.boxes.empty()) {
            const ShownBox &b = script.boxes.back();
            EXPECT_EQ(b.text.toStdString(),
                      QStringLiteral("База данных \"%1\" версии 1, а эта программа работает с версией %2. Обновите "
                                     "базу: velmarix-admin upgrade %1 (перед этим программа предложит сделать "
                                     "резервную копию).")
                          .arg(path)
                          .arg(kDbVersion)
                          .toStdString());
            EXPECT_EQ(b.owner.data(), &ADlg);
        }
        // After the refusal, the global DB is neither connected nor initialised.
        EXPECT_FALSE(DB->Connected);
        EXPECT_FALSE(DB->Inited);
        // Upgraded meanwhile, the same dialog takes the login.
        EXPECT_EQ(Admin({QStringLiteral("upgrade"), path, QStringLiteral("--no-backup")}), 0);
        TypeAndPressOk(ADlg, QStringLiteral("ivanov"));
        EXPECT_FALSE(ADlg.isVisible());
        return ADlg.result();
    });
    QPointer<TMainForm> form = new TMainForm;
    // The ini is set before show, since showing the form opens the login dialog.
    DB->IniFileName = ini;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(WaitFor([&] { return script.PendingModals() == 0; })) << "the login dialog did not open";
    EXPECT_TRUE(form->IsInited());
    // Still one box: the successful login showed none.
    EXPECT_EQ(script.boxes.size(), 1u);
    delete form.data();
    FlushDeletes();
    // Deleting the form and flushing deferred deletions clears the global DB.
    EXPECT_EQ(DB, nullptr);
    QFile::remove(path);
}

}  // namespace

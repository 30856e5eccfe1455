/*
 * Supplies the helpers the GUI tests share. A DialogScript, through the UI hooks, records each
 * message box and answers it with one preset button, and hands each modal dialog to the next
 * queued step instead of running its loop. The other helpers wait on the event loop, run deferred
 * deletions, copy the demo database, read one value over a connection of their own, and strip
 * accelerator marks. The hooks are set in the constructor and cleared in the destructor, so a test
 * keeps one script for its whole life.
 */
#include "appfixture.h"

#include "db/ibsql.h"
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
    // Each box is recorded before it is answered, so a test can check its text, title, icon, owner
    // and buttons although no event loop ran; every box gets the same answer until the test
    // changes it.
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
        // A modal with no queued step fails the test and is rejected at once rather than waiting
        // on its own loop.
        if (m_modals.empty()) {
            ADD_FAILURE() << "unexpected modal dialog " << dlg.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        // The step is taken off the queue before it runs, so a modal opened inside it, such as a
        // picker inside a card, is handed the next queued step and not this one again.
        auto step = std::move(m_modals.front());
        m_modals.pop_front();
        return step(dlg);
    });
}

DialogScript::~DialogScript()
{
    // Clearing both hooks stops later boxes and dialogs from reaching a destroyed script through
    // the captured this.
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
        // Short waits keep the event loop running, so layouts, timers and queued work go on while
        // the predicate is polled.
        QTest::qWait(5);
    }
    return true;
}

void FlushDeletes()
{
    // Posted deferred deletions are sent directly, then the events they caused are processed, so
    // windows closed just before are gone on return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString FreshUserDatabase() { return CopyTemplateDatabase(); }

Variant QueryValue(const QString &dbPath, const QString &sql, const QString &p)
{
    TIBDatabase db;
    db.DatabaseName = dbPath;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.Open();
    TIBTransaction tr(&db);
    // A read-committed read transaction sees what the sessions have committed, and is committed at
    // once, so their own transactions are left alone.
    tr.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetText(sql);
    if (q.HasParam(QStringLiteral("P")))
        q.SetParamStr(QStringLiteral("P"), p);
    q.ExecQuery();
    // No row gives a default-constructed Variant.
    const Variant v = q.Eof() ? Variant() : q.Fields(0).Value();
    q.Close();
    tr.Commit();
    db.Close();
    return v;
}

QString PlainCaption(const QString &AText)
{
    QString r;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // Worked example: "&&Save &as" becomes "&Save as"; a doubled mark yields one literal
        // ampersand, a single mark is dropped, and so is a mark at the very end.
        if (AText[i] == QLatin1Char('&')) {
            if (i + 1 < AText.size() && AText[i + 1] == QLatin1Char('&'))
                r += AText[++i];
            continue;
        }
        r += AText[i];
    }
    return r;
}

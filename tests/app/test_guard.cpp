/*
 * Exercises the guard layer, which wraps signal handlers, timer callbacks and dialog-button bodies
 * so that an exception ends in an error box instead of leaving the handler. Each test owns a
 * DialogScript member, and the tests read its boxes list to check a box's text, title, owner and
 * buttons. They also use its ExpectModal to answer modal dialogs in place of a user. Target
 * supplies handlers that count calls and throw on request, one through RaiseExceptionPos and one
 * with a plain std::runtime_error, so both exception kinds pass through the guard. Later tests
 * cover nested messages, placing the box over the failing control, engine errors with their
 * details, and forms kept inside the screen.
 */
#include "appfixture.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "support/testdb.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// A receiver whose handlers fail on request.
class Target : public QObject {
    Q_OBJECT
public:
    // Counts every invocation of either handler, including one that then throws, so the test can
    // tell that a failing call still ran.
    int calls = 0;
    QString lastText;
    // When set, both handlers throw after updating their state, each with a different exception
    // type.
    bool fail = false;

    void click()
    {
        ++calls;
        // Raises the application's own exception, while textChanged throws a standard one, so one
        // Target covers both paths through the guard.
        if (fail)
            RaiseExceptionPos(QStringLiteral("Отказ обработчика."));
    }
    void textChanged(const QString &text)
    {
        ++calls;
        lastText = text;
        if (fail)
            throw std::runtime_error("plain failure");
    }
signals:
    void fired();
};

class GuardTest : public ::testing::Test {
protected:
    // Built fresh for each test: the tests read script.boxes for the boxes the guard showed and
    // queue modal answers with ExpectModal.
    DialogScript script;
};

TEST_F(GuardTest, FailingHandlersEndInTheErrorBox)
{
    struct Case {
        bool fail;
        size_t boxes;
    };
    // With fail false no box may appear; with fail true the click adds one box and the text change
    // a second, giving the expected counts 0 and 2 checked below.
    for (const Case &c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.fail);
        // Cleared so the second case's counts do not include the boxes from the first case.
        script.boxes.clear();
        Target t;
        t.fail = c.fail;
        QPushButton button;
        QLineEdit edit;
        // Both connections go through GuardConnect, and the test then fires the real signals
        // rather than calling the handlers directly.
        GuardConnect(&button, &QPushButton::clicked, &t, &Target::click);
        GuardConnect(&edit, &QLineEdit::textChanged, &t, &Target::textChanged);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(t.calls, 1);
        ASSERT_EQ(script.boxes.size(), c.boxes);
        if (c.fail) {
            // The box carries the exception message unchanged, under the error title.
            EXPECT_EQ(script.boxes.back().text, QStringLiteral("Отказ обработчика."));
            EXPECT_EQ(script.boxes.back().title, QStringLiteral("Ошибка"));
        }
        // A handler taking the signal's argument receives it.
        edit.setText(QStringLiteral("абв"));
        EXPECT_EQ(t.calls, 2);
        EXPECT_EQ(t.lastText, QStringLiteral("абв"));
        // The click's box stays in the list, so a failing run now holds two boxes and a good run
        // still none.
        ASSERT_EQ(script.boxes.size(), c.fail ? 2u : 0u);
        if (c.fail) {
            // A std::runtime_error is shown by its what() text.
            EXPECT_EQ(script.boxes.back().text, QStringLiteral("plain failure"));
        }
    }
}

TEST_F(GuardTest, TimerAndFunctorHandlersAreGuarded)
{
    QObject context;
    int ran = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(1);
    // The lambda form of GuardConnect: context is the object the connection is tied to, and the
    // handler throws on its only run.
    GuardConnect(&timer, &QTimer::timeout, &context, [&] {
        ++ran;
        // The %d in the format string is filled from the Variant list, giving the text checked
        // below with 7 in its place.
        RaiseExceptionPosFmt(QStringLiteral("Сбой таймера %d."), {Variant(7)});
    });
    timer.start();
    // The single-shot timer fires from the event loop, so WaitFor keeps the loop running until the
    // handler has run once.
    ASSERT_TRUE(WaitFor([&] { return ran == 1; }));
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes.back().text, QStringLiteral("Сбой таймера 7."));
}

TEST_F(GuardTest, InnerExceptionsShowOnTheirOwnLines)
{
    Target t;
    QPushButton button;
    // A nested failure: the inner exception is caught and a second one is raised from the catch
    // block.
    GuardConnect(&button, &QPushButton::clicked, &t, [] {
        try {
            RaiseExceptionPos(QStringLiteral("Поле не найдено."));
        } catch (...) {
            RaiseExceptionPos(QStringLiteral("Ошибка загрузки шаблона."));
        }
    });
    button.click();
    ASSERT_EQ(script.boxes.size(), 1u);
    // The outer message comes first and the caught inner one follows on its own line after a CR
    // LF.
    EXPECT_EQ(script.boxes.back().text, QStringLiteral("Ошибка загрузки шаблона.\r\nПоле не найдено."));
}

// The dialog-button form: a failing body keeps the dialog open, a good one
// closes it with OK.
TEST_F(GuardTest, FailingOkKeepsTheModalDialogOpen)
{
    QDialog dlg;
    auto *edit = new QLineEdit(&dlg);
    auto *ok = new QPushButton(QStringLiteral("ОК"), &dlg);
    ok->move(0, 40);
    // GuardAccept runs the body inside the click handler; the dialog closes with OK only when the
    // body returns without throwing.
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
        GuardAccept(&dlg, [&] {
            // Passing edit ties the error to that control; the box's owner is then checked to be
            // the dialog.
            if (edit->text().isEmpty())
                RaiseExceptionPos(QStringLiteral("Значение не задано."), edit);
        });
    });
    // The hook runs in place of the modal loop: the first click fails with the field empty and the
    // dialog stays shown, then one typed character lets the second click accept it.
    script.ExpectModal([&](QDialog &d) {
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(script.boxes.size(), 1u);
        if (!script.boxes.empty()) {
            EXPECT_EQ(script.boxes.back().text, QStringLiteral("Значение не задано."));
            EXPECT_EQ(script.boxes.back().owner.data(), &d);
        }
        QTest::keyClicks(edit, QStringLiteral("1"));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        return d.result();
    });
    // ExecModal returns the result the scripted hook returned, here Accepted from the second
    // click.
    EXPECT_EQ(ExecModal(dlg), int(QDialog::Accepted));
}

TEST_F(GuardTest, ExecModalClosesWhatTheHookLeftOpen)
{
    QDialog dlg;
    // The hook returns without closing the dialog; ExecModal still reports the hook's result and
    // the dialog is hidden afterwards.
    script.ExpectModal([](QDialog &d) {
        EXPECT_TRUE(d.isVisible());
        // While the hook runs, the dialog is the application's active modal widget.
        EXPECT_EQ(QApplication::activeModalWidget(), &d);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(ExecModal(dlg), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(GuardTest, QuestionsUseRussianButtons)
{
    // script.answer is the button the scripted box returns, and ShowMsgDlg must hand that same
    // button back for both answers.
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        script.answer = answer;
        EXPECT_EQ(ShowMsgDlg(QStringLiteral("Удалить запись?"), QMessageBox::Question,
                             QMessageBox::Yes | QMessageBox::No, nullptr),
                  answer);
        const ShownBox &b = script.boxes.back();
        EXPECT_EQ(b.title, QStringLiteral("Подтверждение"));
        EXPECT_EQ(b.text, QStringLiteral("Удалить запись?"));
        // The button texts keep their & accelerator markers, and exactly two buttons are shown for
        // Yes|No.
        EXPECT_TRUE(b.buttons.contains(QStringLiteral("&Да")));
        EXPECT_TRUE(b.buttons.contains(QStringLiteral("&Нет")));
        EXPECT_EQ(b.buttons.size(), 2);
    }
}

TEST_F(GuardTest, ErrorBoxIsPlacedOnTheFailingControl)
{
    QWidget window;
    window.resize(600, 400);
    window.move(50, 60);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(300, 200, 120, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QPoint boxCentre;
    QWidget *owner = nullptr;
    // The hook receives the real QMessageBox, so its final geometry and parent can be read before
    // Ok closes it.
    SetMsgDlgHook([&](QMessageBox &box) {
        boxCentre = box.geometry().center();
        owner = box.parentWidget();
        return QMessageBox::Ok;
    });
    // GuardCall runs the lambda and shows the box for the exception, placed by the control passed
    // to RaiseExceptionPos.
    GuardCall([&] { RaiseExceptionPos(QStringLiteral("Неверное значение."), edit); });
    // The edit's local centre, 60,12 for its 120x24 size, mapped to screen coordinates.
    const QPoint editCentre = edit->mapToGlobal(QPoint(edit->width() / 2, edit->height() / 2));
    // The box belongs to the edit's top-level window, while its centre sits on the edit itself,
    // within two pixels.
    EXPECT_EQ(owner, &window);
    EXPECT_LE((boxCentre - editCentre).manhattanLength(), 2);
}

// An engine error in the box: the Russian line as its text, the engine's
// own text under "Подробности...".
TEST_F(GuardTest, EngineTextGoesUnderTheDetails)
{
    // Builds a temporary database with a parent table P, a child table C referencing it and one P
    // row, so each case below triggers a different engine error.
    const QString path = CreateEmptyDatabase();
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.Open();
    TIBTransaction tr(&db);
    tr.Params = {QStringLiteral("nowait"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    // Each statement runs in its own transaction: commit on success, rollback and rethrow on
    // failure, so the next case starts with no open transaction.
    auto exec = [&](const QString &sql) {
        tr.StartTransaction();
        try {
            TIBSQL q(&db, &tr);
            q.SetText(sql);
            q.ExecQuery();
            tr.Commit();
        } catch (...) {
            tr.Rollback();
            throw;
        }
    };
    exec(QStringLiteral("create table P (ID integer not null primary key)"));
    exec(QStringLiteral("create table C (ID integer not null primary key, P_ID integer references P(ID))"));
    exec(QStringLiteral("insert into P values (1)"));
    struct TCase {
        const char *Sql;
        const char *Text;
    };
    // A duplicate primary key, a child row pointing at a missing parent, and a date expression the
    // engine rejects; each must map to its own Russian message.
    const TCase cases[] = {
        {"insert into P values (1)", "Запись с таким значением уже существует."},
        {"insert into C values (1, 7)",
         "Нарушена ссылочная целостность: запись связана с другими записями или ссылается на отсутствующую."},
        {"insert into P values (cast('9999-12-31' as date) - cast('0001-01-01' as date) + "
         "extract(year from cast('9999-12-31' as date) + 1))",
         "Дата вне допустимого диапазона."},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Sql);
        QString detailed, detailsButton;
        // Installed for each case so the captures refer to this iteration's strings; it copies the
        // detailed text and the ActionRole button's caption, then records the box in script.boxes
        // itself.
        SetMsgDlgHook([&](QMessageBox &box) {
            detailed = box.detailedText();
            for (QAbstractButton *b : box.buttons())
                if (box.buttonRole(b) == QMessageBox::ActionRole)
                    detailsButton = b->text();
            script.boxes.push_back({box.text(), box.windowTitle(), box.icon(), box.parentWidget(), {}});
            return QMessageBox::Ok;
        });
        QString server;
        // The body copies the engine's text from EIBError before rethrowing, and GuardCall returns
        // false because the body failed.
        EXPECT_FALSE(GuardCall([&] {
            try {
                exec(QString::fromUtf8(c.Sql));
            } catch (const EIBError &e) {
                server = e.ServerText();
                throw;
            }
        }));
        ASSERT_FALSE(script.boxes.empty());
        EXPECT_EQ(script.boxes.back().text, QString::fromUtf8(c.Text));
        EXPECT_EQ(script.boxes.back().title, QStringLiteral("Ошибка"));
        EXPECT_FALSE(server.isEmpty());
        // The detailed text equals the engine's message exactly, while the box's main text is the
        // translated line.
        EXPECT_EQ(detailed, server);
        EXPECT_EQ(detailsButton, QStringLiteral("Подробности..."));
    }
    db.Close();
    QFile::remove(path);
}

TEST_F(GuardTest, FormNearTheScreenEdgeStaysInside)
{
    // The cases put a 20x20 control near the bottom-right of this area and at negative
    // coordinates; SetFormPosByControl must keep the 300x200 form within bounds in both.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget form;
    form.resize(300, 200);
    struct Case {
        QPoint controlPos;
    };
    const Case cases[] = {
        {QPoint(work.width() - 10, work.height() - 10)},
        {QPoint(-50, -50)},
    };
    for (const Case &c : cases) {
        // A new top-level control for each case; only its geometry is used.
        QWidget control;
        control.setGeometry(QRect(c.controlPos, QSize(20, 20)));
        SetFormPosByControl(&control, &form);
        EXPECT_GE(form.x(), 0);
        EXPECT_GE(form.y(), 0);
        EXPECT_LE(form.x() + form.width(), work.width());
        EXPECT_LE(form.y() + form.height(), work.height());
    }
}

}  // namespace

#include "test_guard.moc"

#pragma once

#include "db/variant.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

// What an error or question box looked like when it was shown.
struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPointer<QWidget> owner;  // the window the box belongs to
    QStringList buttons;
};

// Answers the message boxes and modal dialogs of the code under test
// without running their event loops, and records what was shown.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();

    // The next modal dialog is handed to STEP; its result is the dialog's.
    void ExpectModal(std::function<int(QDialog &)> step);
    int PendingModals() const { return int(m_modals.size()); }

    std::vector<ShownBox> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    std::deque<std::function<int(QDialog &)>> m_modals;
};

// A menu caption as read: its accelerator mark dropped ("&&" is one "&").
QString PlainCaption(const QString &AText);

// Waits, running events, until PRED holds or MS milliseconds pass.
bool WaitFor(const std::function<bool()> &pred, int ms = 5000);
// Runs pending deferred deletions (closed windows free themselves so).
void FlushDeletes();

// A fresh copy of the demo database: users admin (administrator), ivanov,
// petrova and sidorov, all with the password "velmarix", and the demo
// catalogue.
QString FreshUserDatabase();

// The first column of the first row of SQL (a select with an optional
// string parameter :P), read over a connection of its own.
Variant QueryValue(const QString &dbPath, const QString &sql, const QString &p = QString());

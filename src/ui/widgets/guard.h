#pragma once

#include "db/tdb.h"

#include <QDialog>
#include <QObject>

#include <functional>

// Exceptions must never unwind through the toolkit's own frames. Every
// entry point the toolkit calls (signal handlers, event overrides, timers,
// dialog buttons) runs its body through GuardCall, which shows the error box
// for an exception and reports whether the body finished. The helpers below
// are the usual ways of getting there.

// Connects SIGNAL of SENDER to METHOD of RECEIVER; the method runs guarded.
// The method may take the leading arguments of the signal, as with a plain
// connect.
template <typename Sender, typename Signal, typename Receiver, typename Class, typename... Args>
QMetaObject::Connection GuardConnect(Sender *sender, Signal signal, Receiver *receiver,
                                     void (Class::*method)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, method](Args... args) {
        GuardCall([&] { (receiver->*method)(args...); });
    });
}

// The same for a functor taking no arguments; CONTEXT ends the connection
// when it is destroyed.
template <typename Sender, typename Signal, typename Functor>
QMetaObject::Connection GuardConnect(Sender *sender, Signal signal, QObject *context, Functor body)
{
    return QObject::connect(sender, signal, context, [body]() { GuardCall(body); });
}

// The dialog-button form: runs BODY guarded and closes DIALOG with OK only
// when the body finished. A failing body leaves the dialog open with the
// error box over it, ready for another attempt. Returns whether it closed.
bool GuardAccept(QDialog *dialog, const std::function<void()> &body);

// Connects SIGNAL of SENDER (usually the clicked signal of an OK button) so
// that METHOD of the dialog runs guarded and the dialog is accepted when it
// finishes.
template <typename Sender, typename Signal, typename Dialog, typename Class>
QMetaObject::Connection GuardAcceptOn(Sender *sender, Signal signal, Dialog *dialog, void (Class::*method)())
{
    return QObject::connect(sender, signal, dialog,
                            [dialog, method]() { GuardAccept(dialog, [&] { (dialog->*method)(); }); });
}

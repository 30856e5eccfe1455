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
QMetaObject::Connection GuardConnect(Sender *ASender, Signal ASignal, Receiver *AReceiver,
                                     void (Class::*AMethod)(Args...))
{
    return QObject::connect(ASender, ASignal, AReceiver,
                            [AReceiver, AMethod](Args... args) { GuardCall([&] { (AReceiver->*AMethod)(args...); }); });
}

// The same for a functor taking no arguments; CONTEXT ends the connection
// when it is destroyed.
template <typename Sender, typename Signal, typename Functor>
QMetaObject::Connection GuardConnect(Sender *ASender, Signal ASignal, QObject *AContext, Functor ABody)
{
    return QObject::connect(ASender, ASignal, AContext, [ABody]() { GuardCall(ABody); });
}

// The dialog-button form: runs ABody guarded and closes ADialog with OK only
// when the body finished. A failing body leaves the dialog open with the
// error box over it, ready for another attempt. Returns whether it closed.
bool GuardAccept(QDialog *ADialog, const std::function<void()> &ABody);

// Connects SIGNAL of SENDER (usually the clicked signal of an OK button) so
// that AMethod of the dialog runs guarded and the dialog is accepted when it
// finishes.
template <typename Sender, typename Signal, typename Dialog, typename Class>
QMetaObject::Connection GuardAcceptOn(Sender *ASender, Signal ASignal, Dialog *ADialog, void (Class::*AMethod)())
{
    return QObject::connect(ASender, ASignal, ADialog,
                            [ADialog, AMethod]() { GuardAccept(ADialog, [&] { (ADialog->*AMethod)(); }); });
}

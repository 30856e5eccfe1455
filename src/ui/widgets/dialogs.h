#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The standard message box with Russian captions ("Ошибка",
// "Подтверждение", "&Да", "&Нет"), placed on the given control. DETAILS,
// when given, is kept out of the text and shown under "Подробности...".
QMessageBox::StandardButton ShowMsgDlg(const QString &text, QMessageBox::Icon type,
                                       QMessageBox::StandardButtons buttons, QWidget *control,
                                       const QString &details = QString());

// Places FORM centred on CONTROL, kept inside the screen's work area; with
// no control, centred over its owner window (the main window if none).
void SetFormPosByControl(QWidget *control, QWidget *form);

// Installs the message boxes as the session's error and debug boxes.
void InstallUiHooks();

// For headless tests: when set, ShowMsgDlg does not run the modal box but
// hands the box (fully set up) to the hook and returns its answer.
using TMsgDlgHook = std::function<QMessageBox::StandardButton(QMessageBox &box)>;
void SetMsgDlgHook(TMsgDlgHook hook);

// Runs DLG modally and returns its result. For headless tests: when a modal
// hook is set, the dialog is shown as a modal window and handed to the hook
// instead of running its own event loop; the hook drives it (fills edits,
// clicks buttons) and returns the result. A dialog still open after the
// hook is closed with that result.
using TModalHook = std::function<int(QDialog &dlg)>;
void SetModalHook(TModalHook hook);
int ExecModal(QDialog &dlg);

#pragma once

#include <QEvent>
#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

// Runs AHandler, guarded, for every key pressed in AWidget, before the
// widget's own handling; a handler returning true takes the key. The
// handler goes with the widget.
void OnKeyPress(QWidget *AWidget, std::function<bool(QKeyEvent *)> AHandler);

// Runs AHandler, guarded, after AWidget has handled every event of AType
// (a resize, a move, a show); the handler goes with the widget.
void OnEvent(QWidget *AWidget, QEvent::Type AType, std::function<void()> AHandler);

// A menu caption with an accelerator: APlain with its ampersands doubled
// (shown as they are) and one put before the first letter or digit not yet
// in AUsed, which takes it (lower case). No free letter: no accelerator.
QString WithAccelerator(const QString &APlain, QString &AUsed);

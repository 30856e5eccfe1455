#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

// Runs AHandler, guarded, for every key pressed in AWidget, before the
// widget's own handling; a handler returning true takes the key. The
// handler goes with the widget.
void OnKeyPress(QWidget *AWidget, std::function<bool(QKeyEvent *)> AHandler);

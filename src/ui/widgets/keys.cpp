#include "keys.h"

#include "guard.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

class TKeyFilter : public QObject {
public:
    TKeyFilter(QWidget *AWidget, std::function<bool(QKeyEvent *)> AHandler)
        : QObject(AWidget), m_handler(std::move(AHandler))
    {}

    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::KeyPress)
            return false;
        bool taken = false;
        // A handler that failed had taken the key: its error is shown.
        if (!GuardCall([&] { taken = m_handler(static_cast<QKeyEvent *>(AEvent)); }))
            return true;
        return taken;
    }

private:
    std::function<bool(QKeyEvent *)> m_handler;
};

}  // namespace

void OnKeyPress(QWidget *AWidget, std::function<bool(QKeyEvent *)> AHandler)
{
    AWidget->installEventFilter(new TKeyFilter(AWidget, std::move(AHandler)));
}

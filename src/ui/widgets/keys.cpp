/*
 * Attaches event filters to widgets. One hands key presses to a guarded handler that may take
 * them. The other queues a guarded handler on the event loop, so it runs after the widget has
 * handled an event of the chosen type. Each filter is parented to its widget and freed with it.
 * Also builds menu captions whose accelerator is a letter not yet used.
 */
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
        // Every event other than a key press passes on untouched.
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

// Watches one kind of event and answers it once the widget has taken it
// (a resized widget has laid its children out by then).
class TEventFilter : public QObject {
public:
    TEventFilter(QWidget *AWidget, QEvent::Type AType, std::function<void()> AHandler)
        : QObject(AWidget), m_type(AType), m_handler(std::move(AHandler))
    {}

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // m_pending merges a burst: several events of the type before the queued call runs give a
        // single call of the handler.
        if (AEvent->type() == m_type && !m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_pending = false;
                    GuardCall(m_handler);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_handler;
    bool m_pending = false;
};

}  // namespace

void OnEvent(QWidget *AWidget, QEvent::Type AType, std::function<void()> AHandler)
{
    AWidget->installEventFilter(new TEventFilter(AWidget, AType, std::move(AHandler)));
}

void OnKeyPress(QWidget *AWidget, std::function<bool(QKeyEvent *)> AHandler)
{
    AWidget->installEventFilter(new TKeyFilter(AWidget, std::move(AHandler)));
}

QString WithAccelerator(const QString &APlain, QString &AUsed)
{
    QString escaped;
    int mark = -1;
    for (const QChar c : APlain) {
        // Only the first free letter or digit is marked, at its place in the escaped text. For
        // example, "A&B" with AUsed "a" skips the taken A and marks B, giving "A&&&B" and AUsed
        // "ab".
        if (mark < 0 && c.isLetterOrNumber() && !AUsed.contains(c.toLower())) {
            mark = int(escaped.size());
            AUsed += c.toLower();
        }
        if (c == QLatin1Char('&'))
            escaped += QLatin1Char('&');
        escaped += c;
    }
    if (mark >= 0)
        escaped.insert(mark, QLatin1Char('&'));
    return escaped;
}

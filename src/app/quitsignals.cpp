#include "quitsignals.h"

#include <ibase.h>

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written to by the signal handler and the client's shutdown callback,
// read on the event loop.
int quitPipe[2] = {-1, -1};

void notifyQuit()
{
    const char c = 'q';
    // Nothing to do if the pipe is full: a quit is pending already.
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &c, 1);
}

void onSignal(int) { notifyQuit(); }

// The client library installs its own SIGINT/SIGTERM handlers when it is
// first used and shuts everything down from them; asked first, this refuses
// that shutdown and lets the event loop end the program instead.
int onClientShutdown(const int reason, const int, void *)
{
    if (reason != fb_shutrsn_signal)
        return 0;
    notifyQuit();
    return 1;  // refused
}

}  // namespace

void WatchQuitSignals(QObject *AContext, std::function<void()> AOnQuit)
{
    if (quitPipe[0] < 0) {
        if (::pipe(quitPipe) != 0)
            return;
        for (int fd : quitPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, onClientShutdown, fb_shut_confirmation, nullptr);
    }
    auto *n = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, AContext);
    QObject::connect(n, &QSocketNotifier::activated, AContext, [onQuit = std::move(AOnQuit)] {
        char buf[16];
        while (::read(quitPipe[0], buf, sizeof buf) > 0) {
        }
        onQuit();
    });
}

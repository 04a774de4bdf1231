/*
 * Routes SIGTERM, SIGINT and SIGHUP through a non-blocking pipe to a socket notifier on the event
 * loop, and sends the session manager's commit request straight to `request()`, which runs the end
 * callback only once. The pipe ends live in file-scope variables because the signal handler can
 * reach nothing else, which is why a single instance per process is required. `askAppToQuit` sends
 * a quit call on App's session channel and ends the loop itself when the reply is empty or an
 * error.
 */
#include "session_end.h"

#include "engine/core/codec.h"
#include "engine/core/messenger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGlobal>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler; -1 while no instance watches.
volatile std::sig_atomic_t writeEnd = -1;
int readEnd = -1;

// Runs in signal context, so it only reads the sig_atomic_t descriptor and writes one byte. It
// saves and restores errno so the interrupted code never sees it change. While writeEnd is -1 the
// signal is dropped.
extern "C" void onSignal(int number)
{
    const int savedErrno = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // A full pipe already holds a request: the byte may go.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> onEnd, QObject* parent) : QObject(parent), onEnd_(std::move(onEnd))
{
    int fds[2] = {-1, -1};
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets `onReadable` drain it
    // until read fails. O_CLOEXEC keeps both ends out of child processes.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Stelmar: no pipe for the end signals, they end the program at once: %s", std::strerror(errno));
    } else {
        readEnd = fds[0];
        writeEnd = fds[1];
        notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::onReadable);

        struct sigaction action {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART has system calls interrupted by these signals restart instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (const int number : kSignals) {
            ::sigaction(number, &action, nullptr);
        }
    }

#ifndef QT_NO_SESSIONMANAGER
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { request("the end of the desktop session"); });
    }
#endif
}

SessionEnd::~SessionEnd()
{
    if (!notifier_) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
    // The default handlers are already back in place; writeEnd is set to -1 before the close so
    // the handler never writes to a closed or reused descriptor.
    const int fd = writeEnd;
    writeEnd = -1;
    ::close(fd);
    delete notifier_;
    ::close(readEnd);
    readEnd = -1;
}

void SessionEnd::onReadable()
{
    unsigned char bytes[16];
    for (;;) {
        // Reads until the non-blocking pipe is empty or closed. Each byte stands for one signal:
        // two queued Ctrl+C give two requests, and the second is only logged.
        const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count; ++i) {
            request(signalName(bytes[i]));
        }
    }
}

void SessionEnd::request(const char* cause)
{
    if (requested_) {
        qWarning("Stelmar: %s while quitting; the quit goes on", cause);
        return;
    }
    requested_ = true;
    qWarning("Stelmar: %s, quitting", cause);
    if (onEnd_) {
        onEnd_();
    }
}

void askAppToQuit(engine::Messenger& messenger)
{
    messenger.send(QStringLiteral("stelmar/session"),
                   engine::codec::encodeCall(engine::Call{QStringLiteral("quit"), QCborValue()}), [](QByteArray reply) {
                       // An empty reply means no handler is set on the session channel, so the
                       // loop ends at once. A successful reply leaves the ending to App, whose
                       // window destruction ends the loop.
                       if (reply.isEmpty()) {
                           QCoreApplication::exit(0);
                           return;
                       }
                       QString error;
                       const std::optional<engine::ReplyEnvelope> envelope = engine::codec::decodeReply(reply, &error);
                       if (!envelope || !envelope->ok) {
                           qWarning("Stelmar: App did not take the quit (%s), ending now",
                                    qUtf8Printable(envelope ? envelope->code + QStringLiteral(": ") + envelope->message
                                                            : error));
                           QCoreApplication::exit(0);
                       }
                   });
}

} // namespace host

/*
 * Tells whether a display can be used before any application object exists, and brings termination
 * signals into the event loop. The signal handler writes a byte to a pipe, a socket notifier wakes
 * on it, and drain empties the pipe and emits received. The pipe is shared by the whole process,
 * so only one TerminationSignals may live at a time.
 */
#include "ui/session.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mofuron::ui {

namespace {

// Platforms that draw without a window system.
bool NeedsNoDisplay(const QString& platform) {
    static const QStringList kHeadless = {QStringLiteral("offscreen"),   QStringLiteral("minimal"),
                                          QStringLiteral("minimalegl"),  QStringLiteral("eglfs"),
                                          QStringLiteral("linuxfb"),     QStringLiteral("vnc"),
                                          QStringLiteral("vkkhrdisplay")};
    // Options after a colon are ignored: "vnc:size=800x600" counts as "vnc".
    return kHeadless.contains(platform.section(QLatin1Char(':'), 0, 0).trimmed());
}

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // The handler can interrupt code about to read errno, so the value is put back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool DisplayAvailable(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        // The command line overrides the environment, and the last such option wins.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QStringList names = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The value may list several platforms, split by semicolons; one that needs no display is
    // enough.
    for (const QString& name : names) {
        if (NeedsNoDisplay(name))
            return true;
    }
    return false;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without a pipe no handler is installed, and the signals keep the action they had.
    // Non-blocking ends keep the handler from hanging on a full pipe and let drain's loop end.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    // Default actions return before the pipe closes, so no handler writes to a closed descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    delete notifier_;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TerminationSignals::drain() {
    char buf[64];
    // Signals that piled up before the loop ran are read together and reported once.
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    emit received();
}

} // namespace mofuron::ui

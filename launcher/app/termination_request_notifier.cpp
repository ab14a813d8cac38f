#include "launcher/app/termination_request_notifier.h"

#include "launcher/core/logging.h"

#include <QMetaMethod>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSigterm(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1); // full pipe: one is pending anyway
    errno = saved;
}

} // namespace

bool TerminationRequestNotifier::catchSigterm()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSigterm;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

TerminationRequestNotifier::TerminationRequestNotifier(QObject* parent)
    : QObject(parent)
{
    static bool created = false;
    if (created)
        return; // only one per process
    created = true;
    if (!catchSigterm()) {
        logWarn(QStringLiteral("SIGTERM handling unavailable (pipe failed, errno=%1)").arg(errno));
        return;
    }
    // A request that came in before this point waits in the pipe. The notifier listens only
    // once someone acts on the signal: an event loop run during the start-up (loading the
    // window) must not take a request that nobody would answer.
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequestNotifier::onReadable);
}

void TerminationRequestNotifier::connectNotify(const QMetaMethod& signal)
{
    if (notifier_ && signal == QMetaMethod::fromSignal(&TerminationRequestNotifier::terminationRequested))
        notifier_->setEnabled(true);
}

TerminationRequestNotifier::~TerminationRequestNotifier()
{
    if (!notifier_)
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTERM, &dfl, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationRequestNotifier::onReadable()
{
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    logInfo(QStringLiteral("Close request received (SIGTERM)"));
    Q_EMIT terminationRequested();
}

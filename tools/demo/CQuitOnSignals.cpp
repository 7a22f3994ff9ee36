#include "tools/demo/CQuitOnSignals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pipe's two ends: the handler writes to [0], the event loop reads [1].
int signalPipe[2] = {-1, -1};

} // namespace

CQuitOnSignals::CQuitOnSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), handledSignals(signalNumbers) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        std::perror("signal pipe");
        return;
    }
    notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CQuitOnSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = &CQuitOnSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handledSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

CQuitOnSignals::~CQuitOnSignals() {
    for (const int number : handledSignals) {
        std::signal(number, SIG_DFL);
    }
    delete notifier;
    for (int& end : signalPipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void CQuitOnSignals::handle(int signalNumber) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Nothing else is safe here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &number, 1);
    errno = saved;
}

void CQuitOnSignals::readSignal() {
    unsigned char number = 0;
    if (::read(signalPipe[1], &number, 1) != 1) {
        return;
    }
    if (receivedSignal == 0) {
        receivedSignal = number;
        // A second signal while the program winds down ends it as usual.
        for (const int each : handledSignals) {
            std::signal(each, SIG_DFL);
        }
        QCoreApplication::quit();
    }
}

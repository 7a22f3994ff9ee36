#pragma once

#include <QtCore/QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Ends the application's event loop when the process receives one of the signals (Ctrl-C,
// SIGTERM, a closed terminal), so that everything the program made is cleaned up on the way out
// as when its window closes. The handler only writes the signal's number to a pipe; the event
// loop reads it. A second such signal while the program winds down ends it at once. One object
// per process; main thread.
class CQuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitOnSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~CQuitOnSignals() override;
    CQuitOnSignals(const CQuitOnSignals&) = delete;
    CQuitOnSignals& operator=(const CQuitOnSignals&) = delete;

    // The signal that ended the loop; 0 while none came.
    int received() const { return receivedSignal; }

private:
    static void handle(int signalNumber);
    void readSignal();

    QSocketNotifier* notifier = nullptr;
    std::vector<int> handledSignals;
    int receivedSignal = 0;
};

#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM (how the updater asks a running launcher to close) into a signal on the GUI
// thread. The signal handler only writes one byte into a pipe; a QSocketNotifier on the other
// end emits terminationRequested from the event loop. One instance per process.
class TerminationRequestNotifier : public QObject {
    Q_OBJECT
public:
    // Installs the handler and its pipe without Qt, so a program can catch SIGTERM before its
    // slow start-up steps; the requests wait in the pipe until an instance exists. False when
    // the pipe cannot be made (SIGTERM then keeps its default action).
    static bool catchSigterm();

    explicit TerminationRequestNotifier(QObject* parent = nullptr);
    ~TerminationRequestNotifier() override; // restores the default SIGTERM action

Q_SIGNALS:
    void terminationRequested();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
};

#pragma once

#include <QObject>

class QSocketNotifier;

// Watches, on the GUI thread, the pipe into which the SIGTERM handler writes
// one byte, and quits the application when a byte arrives. The signal handler
// itself does nothing else, so no Qt call ever runs inside it.
class CTerminationWatcher : public QObject
{
    Q_OBJECT

public:
    // Creates the watcher as a child of the application object (once).
    static void attach();
    ~CTerminationWatcher() override;

private slots:
    void onTerminationRequested();

private:
    explicit CTerminationWatcher(int descriptor, QObject *parent);

    QSocketNotifier *m_Notifier = nullptr;
};

#pragma once

#include <QObject>

class CTaskThread;

// Drives a worker thread that runs an event loop: one task per second.
class CTaskThreadHelper : public QObject
{
    Q_OBJECT

public:
    explicit CTaskThreadHelper(CTaskThread *thread);

public slots:
    void processTasks();

private:
    CTaskThread *m_Thread;
};

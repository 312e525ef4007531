#pragma once

#include <QMutex>
#include <QThread>
#include <atomic>

// Base of every worker thread: a QThread with a process-wide number, a name and
// an activity text (both shown in the thread's log lines), a small state
// machine that tells long loops when to stop, and an optional worker object
// that lives in the thread while it runs.
class CBasicThread : public QThread
{
    Q_OBJECT

public:
    enum EThreadState { eNotStarted = 0, eStarting = 1, eRunning = 2, eExiting = 3, eFinished = 4 };
    Q_ENUM(EThreadState)
    using TThreadPriority = QThread::Priority;

    static constexpr unsigned long DefaultTerminateWaitMs = 1000;

    CBasicThread(bool runEventLoop, const QString &name);
    ~CBasicThread() override;

    QString getName() const;
    QString getActivity() const;
    int getNumber() const;
    int getState() const;

    // The calling thread as a CBasicThread, or null.
    static CBasicThread *currentBasicThread();

    // For long loops on any thread: process events when the thread asks for
    // it, then tell whether the loop may go on.
    static bool shouldContinue();

public slots:
    bool startThread(QObject *impl, TThreadPriority priority);
    bool startThread(QObject *impl);
    bool startThread();
    void exitThread();
    void terminateThread(unsigned long waitTime);
    void terminateThread();

signals:
    void threadStarted();
    void threadFinished();
    void threadTerminated();

protected:
    void run() override;
    virtual bool needsEventProcessing() const;
    virtual void runMethod();

    void setActivity(const QString &activity);

private:
    void moveImplBack();

    const bool m_RunEventLoop;
    const int m_ThreadNumber;
    QObject *m_Impl = nullptr;
    QThread *m_OwnerThread = nullptr;
    const QString m_ThreadName;
    QString m_ThreadActivity;
    mutable QMutex m_ActivityMutex;
    std::atomic<int> m_ThreadState { eNotStarted };
    QMutex m_Mutex;
};

#include "threading/threads/CBasicThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <cxxabi.h>
#include <exception>
#include <openssl/crypto.h>

#include "system/CCrashHandler.h"
#include "threading/logging/CLogStream.h"

namespace {

std::atomic<int> s_NextThreadNumber { 0 };

} // namespace

CBasicThread::CBasicThread(bool runEventLoop, const QString &name)
    : QThread(nullptr)
    , m_RunEventLoop(runEventLoop)
    , m_ThreadNumber(s_NextThreadNumber.fetch_add(1))
    , m_OwnerThread(QObject::thread())
    , m_ThreadName(name.isEmpty() ? QStringLiteral("No-Name") : name)
{
    const bool connRes = connect(this, &QThread::finished, this, &CBasicThread::threadFinished, Qt::DirectConnection);
    ZQ_ASSERT(connRes);
}

CBasicThread::~CBasicThread()
{
    quit();
    if (!wait(DefaultTerminateWaitMs)) {
        terminate();
        wait();
    }
    if (m_Impl) {
        if (m_RunEventLoop)
            m_Impl->disconnect();
        m_Impl = nullptr;
    }
    disconnect();
}

QString CBasicThread::getName() const
{
    return m_ThreadName;
}

QString CBasicThread::getActivity() const
{
    QMutexLocker locker(&m_ActivityMutex);
    return m_ThreadActivity;
}

void CBasicThread::setActivity(const QString &activity)
{
    QMutexLocker locker(&m_ActivityMutex);
    m_ThreadActivity = activity;
}

int CBasicThread::getNumber() const
{
    return m_ThreadNumber;
}

int CBasicThread::getState() const
{
    return m_ThreadState.load();
}

CBasicThread *CBasicThread::currentBasicThread()
{
    return dynamic_cast<CBasicThread *>(QThread::currentThread());
}

bool CBasicThread::startThread(QObject *impl, TThreadPriority priority)
{
    QMutexLocker locker(&m_Mutex);
    const int m_ThreadState = this->m_ThreadState.load();
    ZQ_ASSERT(m_ThreadState == eNotStarted);
    if (isRunning()) {
        // The running thread reads m_Impl and m_OwnerThread until run() has
        // returned: leave them alone. QThread::start would do nothing; a
        // loop that asks shouldContinue() is told to end.
        int running = eRunning;
        this->m_ThreadState.compare_exchange_strong(running, eStarting);
        emit threadStarted();
        return true;
    }
    this->m_ThreadState.exchange(eStarting);
    m_OwnerThread = QObject::thread();
    m_Impl = impl;
    if (m_Impl && m_Impl->thread() != this) {
        ZQ_ASSERT(0 == m_Impl->parent());
        ZQ_ASSERT(QThread::currentThread() == m_Impl->thread());
        m_Impl->moveToThread(this);
    }
    QThread::start(priority);
    emit threadStarted();
    return true;
}

bool CBasicThread::startThread(QObject *impl)
{
    return startThread(impl, QThread::InheritPriority);
}

bool CBasicThread::startThread()
{
    return startThread(nullptr, QThread::InheritPriority);
}

void CBasicThread::exitThread()
{
    QMutexLocker locker(&m_Mutex);
    if (m_ThreadState.load() != eFinished) {
        m_ThreadState.exchange(eExiting);
        QThread::exit(0);
    }
}

void CBasicThread::terminateThread(unsigned long waitTime)
{
    QMutexLocker locker(&m_Mutex);
    if (m_ThreadState.load() != eFinished) {
        m_ThreadState.exchange(eExiting);
        QThread::exit(0);
    }
    bool terminated = false;
    if (waitTime > 0) {
        if (!wait(waitTime)) {
            terminate();
            terminated = true;
            wait(DefaultTerminateWaitMs);
        }
    } else if (!wait(0)) {
        terminate();
        terminated = true;
    }
    ZQ_LOG << "Thread (" << m_ThreadNumber << m_ThreadName << ") Terminated....";
    // Qt 5 no longer has QThread::terminated(); report it ourselves.
    if (terminated)
        emit threadTerminated();
}

void CBasicThread::terminateThread()
{
    terminateThread(DefaultTerminateWaitMs);
}

bool CBasicThread::needsEventProcessing() const
{
    return false;
}

void CBasicThread::runMethod()
{
    ZQ_LOG << " default runMethod called ...";
}

// A cancelled thread unwinds with the C library's forced-unwind exception,
// which carries no C++ object: the undefined-behaviour checker's null-reference
// test on its catch clause would stop the process on every terminateThread().
#if defined(__GNUC__)
__attribute__((no_sanitize("null")))
#endif
void CBasicThread::run()
{
    ZQ_LOG << "Thread (" << m_ThreadNumber << m_ThreadName << ") Started....";
    int expected = eStarting;
    if (m_ThreadState.compare_exchange_strong(expected, eRunning)) {
        CCrashHandler::installThreadCrashHandlers();
        if (m_RunEventLoop) {
            try {
                exec();
            } catch (abi::__forced_unwind &) {
                throw; // terminateThread() cancels the thread: let it unwind
            } catch (...) {
                ZQ_CRITICAL << "Unknown Exception in exec()";
            }
        } else {
            try {
                runMethod();
            } catch (abi::__forced_unwind &) {
                throw;
            } catch (...) {
                ZQ_CRITICAL << "Unknown Exception in runMethod()";
            }
        }
    }
    moveImplBack();
    // The thread's own OpenSSL state (its random generators) goes now, before
    // a waiting owner resumes: freed only by the thread-exit handler, it
    // outlives wait() and may still be in use when the process ends.
    OPENSSL_thread_stop();
    m_ThreadState.exchange(eFinished);
    ZQ_LOG << "Thread (" << m_ThreadNumber << m_ThreadName << ") Finished....";
}

void CBasicThread::moveImplBack()
{
    if (m_Impl && m_Impl->thread() != m_OwnerThread) {
        ZQ_ASSERT(0 == m_Impl->parent());
        ZQ_ASSERT(QThread::currentThread() == m_Impl->thread());
        m_Impl->moveToThread(m_OwnerThread);
    }
    m_Impl = nullptr;
}

bool CBasicThread::shouldContinue()
{
    CBasicThread *thread = currentBasicThread();
    if (!thread)
        return QThread::currentThread()->isRunning();
    if (thread->needsEventProcessing())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return thread->m_ThreadState.load() == eRunning;
}

#pragma once

#include <QMutex>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QScriptEngine;
class QScriptValue;
class QThread;

// The environment of a proxy auto-config script: a script engine whose
// global object carries only the PAC functions (no file, network or
// extension objects), into which the script is evaluated once.
//
// The script comes from outside: its evaluation and every call of its entry
// function run under a time limit. The engine lives on a thread of its own
// and processes that thread's events while it runs, so that a watchdog
// timer there can abort it; the calling thread only waits, and none of its
// own queued work runs in the middle of a call. A call that ran out of
// time, or that came while another call of this object was running,
// reports it through `aborted` and answers nothing.
//
// Calls from several threads are taken one at a time.
class CPacScript
{
public:
    static constexpr int DefaultTimeLimitMSecs = 3000;
    // Tests lower the limit; 0 or less restores the default.
    static void setTimeLimit(int msecs);
    static int timeLimit();

    explicit CPacScript(const QString &script);
    ~CPacScript();
    CPacScript(const CPacScript &) = delete;
    CPacScript &operator=(const CPacScript &) = delete;

    // The answer of FindProxyForURL (else FindProxyForURLEx) for the URL;
    // empty when the script could not answer.
    QString callFindProxy(const QUrl &url, bool *aborted = nullptr);
    // Whether the script failed so far: it did not evaluate, it has no entry
    // function, or a call threw or ran out of time.
    bool hasError() const { return m_Error.load(); }

private:
    template <typename Run>
    QScriptValue runGuarded(Run run, bool *aborted);
    void registerFunctions();
    void evaluateScript(const QString &script);
    QString findProxy(const QUrl &url, bool *aborted);
    // Runs the work on the script's thread and waits for it without running
    // the caller's event loop.
    void onScriptThread(const std::function<void()> &work);

    std::unique_ptr<QThread> m_Thread;
    QObject *m_ThreadContext = nullptr;
    QMutex m_CallMutex;
    std::unique_ptr<QScriptEngine> m_Engine;
    bool m_Running = false;
    std::atomic<bool> m_Error { false };
};

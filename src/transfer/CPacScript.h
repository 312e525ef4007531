#pragma once

#include <QString>
#include <QUrl>
#include <memory>

class QScriptEngine;
class QScriptValue;

// The environment of a proxy auto-config script: a script engine whose
// global object carries only the PAC functions (no file, network or
// extension objects), into which the script is evaluated once.
//
// The script comes from outside: its evaluation and every call of its entry
// function run under a time limit. The engine processes events while it
// runs so that a watchdog timer can abort it; a call that ran out of time,
// or that came while another call of this object was running, reports it
// through `aborted` and answers nothing.
//
// Used by one thread at a time.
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

private:
    template <typename Run>
    QScriptValue runGuarded(Run run, bool *aborted);
    void registerFunctions();

    std::unique_ptr<QScriptEngine> m_Engine;
    bool m_Running = false;
};

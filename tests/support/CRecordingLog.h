#pragma once

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>
#include <functional>

#include "threading/logging/CLog.h"

// A log for tests: keeps every line it is handed (as "<tag> <function> <text>")
// and then writes it as the real log would. start() makes it the active log.
class CRecordingLog : public CLog
{
public:
    CRecordingLog();
    ~CRecordingLog() override;

    void handleMessage(QtMsgType type, const QString &message) override;

    QStringList lines() const;
    bool contains(const QString &part) const;
    int count(const QString &part) const;
    void clear();

    // Called for each line before it is recorded, on the logging thread.
    void setObserver(std::function<void(const QString &line)> observer);

private:
    mutable QMutex m_LinesMutex;
    QStringList m_Lines;
    std::function<void(const QString &)> m_Observer;
};

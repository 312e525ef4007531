#pragma once

#include <functional>

#include <QMutex>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

#include "db/IDBSettings.h"
#include "db/IDBStartHooks.h"

// Collects the log lines of the process written while it lives, instead of
// printing them.
class CLogCapture
{
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture &) = delete;
    CLogCapture &operator=(const CLogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;
    int count(const QString &text) const;
    void clear();

private:
    int m_Start = 0;
};

// Data folder settings of a test: a fresh temporary data folder per reset(),
// the recovery request in memory.
class CTestDBSettings : public IDBSettings
{
public:
    CTestDBSettings();
    ~CTestDBSettings() override;

    QString getDataPath() const override { return m_Dir->path(); }
    bool isRecoveryRequested() const override { return m_Recovery; }
    void setRecoveryRequested(bool requested) override { m_Recovery = requested; }

    // Closes every connection, switches to an empty data folder and points
    // new connections at its database file.
    void reset();

private:
    // Keeps expected warnings and assertions out of the test output.
    CLogCapture m_Quiet;
    QSharedPointer<QTemporaryDir> m_Dir;
    bool m_Recovery = false;
};

// Records what the database start tells the start-up.
class CRecordingStartUp : public IDBStartHooks
{
public:
    void showStartupMessage(const QString &message) override { messages.append(message); }
    bool convertData(int fromVersion) override
    {
        convertedFrom.append(fromVersion);
        return true;
    }
    bool removeSpaceDecorations() override
    {
        ++decorationsRemoved;
        return decorationsReadable;
    }
    bool importLastBackup() override
    {
        ++imports;
        return importSucceeds;
    }

    QStringList messages;
    QList<int> convertedFrom;
    int decorationsRemoved = 0;
    bool decorationsReadable = true;
    int imports = 0;
    bool importSucceeds = true;
};

namespace dbtest {

// Runs statements on the calling thread's connection; false at the first failure.
bool exec(const QString &statement);
bool execScript(const QString &script);
// The first column of the first row of a query, or an invalid value.
QVariant scalar(const QString &statement);
QStringList tableNames();
// Runs a function on a thread of its own (and so on that thread's own
// connection) and waits for it.
void runOnThread(const std::function<void()> &work);

} // namespace dbtest

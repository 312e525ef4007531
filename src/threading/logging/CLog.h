#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

#include "misc/CPath.h"

class QIODevice;
class CLogContext;

// The process-wide log, installed as Qt's message handler. Every log
// statement and every plain Qt message passes through it: it tests the level,
// rebuilds the statement's context and writes one line to standard output,
// standard error, both split by type, or the log files in its folder (one
// file, or one per thread). A file above MaxLogFileSize is zipped away and
// started afresh.
class CLog : public QObject
{
    Q_OBJECT

public:
    enum ELevel { eLevelNone = 0, eLevelFatal = 1, eLevelCritical = 2, eLevelWarning = 3, eLevelDebug = 4 };
    enum EChannel { eStdout = 0, eStderr = 1, eStdoutStderr = 2, eFile = 3 };

    static constexpr qint64 MaxLogFileSize = 31457280;

    explicit CLog(const QString &fileName);
    ~CLog() override;

    // Follows the settings log-level, logging-channel and logging-per-thread
    // and the data path: a change of folder, channel or per-thread flag
    // restarts logging (the old logs are backed up first); a change of level
    // alone only sets the level. Always true.
    bool reinitializeLogging();
    bool restart(const CPath &folder, int level, int channel, bool perThread);
    void setParameters(const CPath &folder, int level, int channel, bool perThread);
    CPath getLogPath() const;
    void setLogLevel(int level);
    int getLogLevel() const;
    int getLogChannel() const;
    bool isLogPerThread() const;
    bool hasCrashReports() const;
    bool isEnabled(QtMsgType type) const;

    // The index of the setting log-level (debug, warning, critical, fatal,
    // none) as a level; anything else gives the warning level.
    static int levelFromSettingIndex(int index);

    virtual void handleMessage(QtMsgType type, const QString &message);

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // The log that last ran start(), or null.
    static CLog *activeLog();
    // Hands the text of a log statement to the active log, or to Qt's
    // output while no log handler is installed.
    static void dispatch(QtMsgType type, const QString &message);

public slots:
    void start();
    void stop();

protected:
    void setCrashReportsFound();

private:
    QIODevice *getLogDevice(const QString &threadName);
    bool openLogDevice(const QString &threadName);
    void closeLogDevice(QIODevice *device);
    bool rotate(QIODevice *device, const QString &threadName);
    QString getNewLogFileName() const;
    QString getNewestLogFileName() const;
    void writeLine(const CLogContext &context, const QString &text, QIODevice *device);
    void writeToFile(const CLogContext &context, const QString &text);
    void writeToChannel(const CLogContext &context, const QString &text, QtMsgType type);
    QByteArray formatLine(const CLogContext &context, const QString &text) const;
    void writeBanner(QIODevice *device, const QString &text);
    void writeNestedFatal(const QString &message);

    std::atomic<bool> m_CrashReportsFound { false };
    std::atomic<int> m_LogLevel { eLevelWarning };
    int m_LogChannel = eStdoutStderr;
    mutable QRecursiveMutex m_Mutex;
    QString m_LogFileName;
    QIODevice *m_LogFile = nullptr;
    QHash<QString, QIODevice *> m_ThreadDevices;
    bool m_LogPerThread = false;
    CPath m_LogPath;
    bool m_Opening = false;
    bool m_InHandler = false;
    bool m_ForceNewFile = false;
};

#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

#include "misc/CPath.h"
#include "threading/logging/CLogContext.h"
#include "threading/logging/CLogZipper.h"

class QIODevice;

// The process-wide log, installed as Qt's message handler. Every log
// statement and every plain Qt message passes through it: it tests the level,
// rebuilds the statement's context and writes one line to standard output,
// standard error, both split by type, or the log files in its folder (one
// file, or one per thread). A file above MaxLogFileSize is renamed aside and
// started afresh; the renamed file is zipped on a thread of the log's own, so
// the thread whose line crossed the size goes on at once. stop() waits for
// the zips.
//
// A file line is written with one write, at once, unless its thread collects
// lines (CLogBatch): then it waits beside the file's other collected lines
// until a flush point, and they all go in one write.
//
// Handlers hold the log alive for their call: destroying a log first
// withdraws it (no new handler can reach it) and waits for the handlers that
// run on it. A subclass that overrides handleMessage calls withdraw() first
// thing in its own destructor.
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
    // The size above which a file is rotated; MaxLogFileSize by default.
    void setMaxFileSize(qint64 bytes);

    // Stops being the active log (Qt's previous handler comes back) and waits
    // until no handler runs on this object any more. Idempotent.
    void withdraw();

    // The index of the setting log-level (debug, warning, critical, fatal,
    // none) as a level; anything else gives the warning level.
    static int levelFromSettingIndex(int index);

    virtual void handleMessage(QtMsgType type, const QString &message);

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // The log that last ran start(), or null. Only a handler's caller may
    // dereference it (see withdraw()); others use activeLevel().
    static CLog *activeLog();
    // The level of the active log, or -1 while there is none.
    static int activeLevel();
    static bool levelAdmits(int level, QtMsgType type);
    // Hands the text of a log statement to the active log, or to Qt's
    // output while no log handler is installed.
    static void dispatch(QtMsgType type, const QString &message);
    // Where dispatch() sends a line while no log handler is installed; null
    // (the default) is Qt's output. Tests use it to keep other threads' lines
    // away from the test framework's handler, which is not thread-safe.
    using COutput = void (*)(QtMsgType type, const QString &line);
    static void setOutputWithoutLog(COutput output);
    // Writes the lines that threads collected (CLogBatch) to the active
    // log's files.
    static void writeCollected();

public slots:
    void start();
    void stop();

protected:
    void setCrashReportsFound();

private:
    class CHandlerRef;
    friend class CHandlerRef;

    void setLevel(int level);
    QIODevice *getLogDevice(const QString &threadName);
    bool openLogDevice(const QString &threadName);
    void closeLogDevice(QIODevice *device);
    bool rotate(QIODevice *device, const QString &threadName);
    // Under m_Mutex, so that no rotation finds its staging folder gone.
    void removeEmptyStagingFolder(const CPath &zippedFile);
    // A name in the staging folder whose file and zip are both free.
    QString freeStagedName(const QString &name) const;
    // Files a crash left in the staging folder are zipped like new ones.
    void collectLeftoverRotations();
    QString getNewLogFileName() const;
    QString getNewestLogFileName() const;
    // Writes the device's collected lines and then bytes, in one write.
    void writeBytes(QIODevice *device, const QByteArray &bytes);
    void collectLine(QIODevice *device, const QString &line);
    // Writes the device's collected lines, and after them the bytes given, in one write.
    void writeCollectedOf(QIODevice *device, const QByteArray &after = QByteArray());
    void writeToChannel(const CLogContext &context, const CLogContext::CText &text, QtMsgType type);
    // Builds the line of a message in line (emptied first).
    void formatLine(const CLogContext &context, const CLogContext::CText &text, QString &line);
    void appendLocalTime(QString &line);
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
    qint64 m_MaxFileSize = MaxLogFileSize;
    // Bytes in each open device, counted as they are written.
    QHash<QIODevice *, qint64> m_DeviceSizes;
    // Lines collected for each device, not written yet (counted in its size).
    QHash<QIODevice *, QString> m_Collected;
    // The buffer of the last line, kept for the next unless it grew large
    // (see writeToChannel).
    static constexpr int MaxKeptLineCapacity = 65536;
    QString m_LineText;
    // Zips rotated files. Its lock is write-locked while a restart of
    // logging moves the log folder, so no zip runs meanwhile.
    CLogZipper m_Zipper;
    // Handlers running on this object.
    std::atomic<int> m_Users { 0 };
    // The local time's offset from UTC in seconds, valid for [m_OffsetFromMs, m_OffsetUntilMs).
    int m_UtcOffset = 0;
    qint64 m_OffsetFromMs = 0;
    qint64 m_OffsetUntilMs = 0;
};

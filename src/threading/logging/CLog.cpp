#include "threading/logging/CLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CLogBackup.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogContext.h"
#include "threading/logging/CLogStream.h"

namespace {

std::atomic<CLog *> s_ActiveLog { nullptr };
std::atomic<bool> s_HandlerInstalled { false };
// The handler that was installed before the log took over (Qt's default in
// the program; the test framework's in tests); stop() puts it back.
QtMessageHandler s_PreviousHandler = nullptr;

QMutex &handlerMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

void installHandler(bool install)
{
    const QtMessageHandler previous = qInstallMessageHandler(install ? &CLog::messageHandler : s_PreviousHandler);
    if (install && previous != &CLog::messageHandler)
        s_PreviousHandler = previous;
    s_HandlerInstalled.store(install, std::memory_order_release);
}

const QByteArray s_Utf8Bom("\xEF\xBB\xBF");

QString bannerTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss:zzz"));
}

void writeToStream(FILE *stream, const QByteArray &bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

} // namespace

CLog::CLog(const QString &fileName)
    : m_LogFileName(fileName.isEmpty() ? QStringLiteral("log.log") : fileName)
{
}

CLog::~CLog()
{
    stop();
    CLog *self = this;
    s_ActiveLog.compare_exchange_strong(self, nullptr);
}

CLog *CLog::activeLog()
{
    return s_ActiveLog.load(std::memory_order_acquire);
}

void CLog::start()
{
    QMutexLocker handlerLocker(&handlerMutex());
    s_HandlerInstalled.store(false, std::memory_order_release);
    s_ActiveLog.store(this, std::memory_order_release);
    {
        QMutexLocker locker(&m_Mutex);
        m_InHandler = false;
    }
    installHandler(true);
}

void CLog::stop()
{
    QMutexLocker locker(&m_Mutex);
    m_InHandler = false;
    if (activeLog() == this)
        installHandler(false);
    if (m_LogFile) {
        closeLogDevice(m_LogFile);
        delete m_LogFile;
        m_LogFile = nullptr;
    }
    for (QIODevice *device : qAsConst(m_ThreadDevices)) {
        closeLogDevice(device);
        delete device;
    }
    m_ThreadDevices.clear();
}

bool CLog::reinitializeLogging()
{
    const CSettings *settings = sSettings();
    const CPath folder = settings->getDataPath() + CPath(QStringLiteral("logs"));
    const int channel = int(settings->getInt(SettingID::LoggingChannel));
    const bool perThread = settings->getInt(SettingID::LoggingPerThread) != 0;
    const int level = levelFromSettingIndex(int(settings->getInt(SettingID::LogLevel)));

    {
        QMutexLocker locker(&m_Mutex);
        if (folder == m_LogPath && channel == m_LogChannel && perThread == m_LogPerThread) {
            if (level != m_LogLevel.load(std::memory_order_relaxed))
                m_LogLevel.store(level, std::memory_order_relaxed);
            return true;
        }
    }

    const CPath oldFolder = getLogPath();
    stop();
    bool crashDumpsFound = false;
    CLogBackup backup;
    backup.saveAndBackupLogs(oldFolder, folder, &crashDumpsFound);
    if (crashDumpsFound)
        setCrashReportsFound();
    return restart(folder, level, channel, perThread);
}

bool CLog::restart(const CPath &folder, int level, int channel, bool perThread)
{
    setParameters(folder, level, channel, perThread);
    start();
    return true;
}

void CLog::setParameters(const CPath &folder, int level, int channel, bool perThread)
{
    QMutexLocker locker(&m_Mutex);
    m_LogPath = folder;
    m_LogLevel.store(level, std::memory_order_relaxed);
    m_LogChannel = channel;
    m_LogPerThread = perThread;
}

CPath CLog::getLogPath() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LogPath;
}

void CLog::setLogLevel(int level)
{
    QMutexLocker locker(&m_Mutex);
    m_LogLevel.store(level, std::memory_order_relaxed);
}

int CLog::getLogLevel() const
{
    return m_LogLevel.load(std::memory_order_relaxed);
}

int CLog::getLogChannel() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LogChannel;
}

bool CLog::isLogPerThread() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LogPerThread;
}

bool CLog::hasCrashReports() const
{
    return m_CrashReportsFound.load();
}

void CLog::setCrashReportsFound()
{
    m_CrashReportsFound.store(true);
}

bool CLog::isEnabled(QtMsgType type) const
{
    const int level = m_LogLevel.load(std::memory_order_relaxed);
    switch (type) {
    case QtDebugMsg:
        return level >= eLevelDebug;
    case QtWarningMsg:
        return level >= eLevelWarning;
    case QtCriticalMsg:
        return level >= eLevelCritical;
    case QtFatalMsg:
        return level >= eLevelFatal;
    default:
        return false;
    }
}

int CLog::levelFromSettingIndex(int index)
{
    switch (index) {
    case 0:
        return eLevelDebug;
    case 1:
        return eLevelWarning;
    case 2:
        return eLevelCritical;
    case 3:
        return eLevelFatal;
    case 4:
        return eLevelNone;
    default:
        return eLevelWarning;
    }
}

void CLog::dispatch(QtMsgType type, const QString &message)
{
    if (activeLog() && s_HandlerInstalled.load(std::memory_order_acquire)) {
        messageHandler(type, QMessageLogContext(), message);
        return;
    }
    // No log installed: Qt's output gets the line without the marker.
    QString text = message.trimmed();
    const CLogContext context = CLogContext::fromMessage(text, type);
    qt_message_output(type, QMessageLogContext(), context.getPrefix(false) + QLatin1Char(' ') + text);
}

void CLog::messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    CLog *log = activeLog();
    if (!log) {
        // Swapped out between the test and the call: let Qt print it.
        fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    QMutexLocker locker(&log->m_Mutex);
    const bool nested = log->m_InHandler;
    if (nested)
        installHandler(false); // a third level goes to Qt's default output
    log->m_InHandler = true;
    if (nested && type == QtFatalMsg)
        log->writeNestedFatal(message);
    else
        log->handleMessage(type, message);
    log->m_InHandler = false;
    if (nested)
        installHandler(true);
}

void CLog::writeNestedFatal(const QString &message)
{
    const QByteArray bytes = s_Utf8Bom + (QStringLiteral("[QFatal] ") + message).toUtf8();
    switch (m_LogChannel) {
    case eStdout:
        writeToStream(stdout, bytes);
        break;
    case eStderr:
    case eStdoutStderr:
        writeToStream(stderr, bytes);
        break;
    case eFile:
        if (m_LogFile && m_LogFile->isOpen())
            m_LogFile->write(bytes);
        break;
    default:
        break;
    }
}

void CLog::handleMessage(QtMsgType type, const QString &message)
{
    if (!isEnabled(type))
        return;
    QString text = message.trimmed();
    const CLogContext context = CLogContext::fromMessage(text, type);
    writeToChannel(context, text, type);
}

void CLog::writeToChannel(const CLogContext &context, const QString &text, QtMsgType type)
{
    switch (m_LogChannel) {
    case eStdout:
        writeToStream(stdout, formatLine(context, text));
        break;
    case eStderr:
        writeToStream(stderr, formatLine(context, text));
        break;
    case eStdoutStderr:
        writeToStream(type == QtDebugMsg ? stdout : stderr, formatLine(context, text));
        break;
    case eFile:
        writeToFile(context, text);
        break;
    default:
        break;
    }
}

void CLog::writeToFile(const CLogContext &context, const QString &text)
{
    QIODevice *device = getLogDevice(context.getThreadName());
    if (!device || !device->isOpen())
        return;
    writeLine(context, text, device);
}

QByteArray CLog::formatLine(const CLogContext &context, const QString &text) const
{
    // The text is appended, never used as a format, so "%1" in it stays.
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy hh:mm:ss.zzz"))
        + QLatin1Char(' ') + context.getPrefix(m_LogPerThread) + QLatin1Char(' ') + text;
    const QStringList stack = CContext::getStack();
    if (!stack.isEmpty())
        line += QStringLiteral(" Stack: ") + stack.join(QLatin1Char(';'));
    line += QLatin1Char('\n');
    return line.toUtf8();
}

void CLog::writeLine(const CLogContext &context, const QString &text, QIODevice *device)
{
    device->write(formatLine(context, text));
    if (QFile *file = qobject_cast<QFile *>(device))
        file->flush();
}

QIODevice *CLog::getLogDevice(const QString &threadName)
{
    QIODevice *device = nullptr;
    const bool perThread = !threadName.isEmpty() && m_LogPerThread;
    if (perThread) {
        if (!m_ThreadDevices.contains(threadName))
            openLogDevice(threadName);
        device = m_ThreadDevices.value(threadName);
        if (!device)
            return nullptr;
    } else {
        if (!m_LogFile)
            openLogDevice(QString());
        device = m_LogFile;
    }
    if (device && device->isOpen() && device->size() > MaxLogFileSize)
        return rotate(device, perThread ? threadName : QString()) ? getLogDevice(threadName) : nullptr;
    return device;
}

bool CLog::rotate(QIODevice *device, const QString &threadName)
{
    const QString fileName = qobject_cast<QFile *>(device) ? static_cast<QFile *>(device)->fileName() : QString();
    closeLogDevice(device);
    const bool ok = CLogBackup::backupLog(m_LogPath, CPath(fileName));
    if (threadName.isEmpty())
        m_LogFile = nullptr;
    else
        m_ThreadDevices.remove(threadName);
    delete device;
    if (!ok) {
        // The oversized main file would be found again as the newest log:
        // continue in a new file instead of rotating it over and over.
        if (threadName.isEmpty())
            m_ForceNewFile = true;
        ZQ_ASSERT(ok);
    }
    return true;
}

bool CLog::openLogDevice(const QString &threadName)
{
    if (m_Opening)
        return false;
    m_Opening = true;

    QString fileName;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
    if (m_LogPerThread) {
        fileName = threadName.isEmpty() ? m_LogFileName : threadName + QStringLiteral(".log");
        mode |= QIODevice::Truncate;
    } else {
        fileName = m_ForceNewFile ? QString() : getNewestLogFileName();
        if (fileName.isEmpty())
            fileName = getNewLogFileName();
        mode |= QIODevice::Append;
    }

    const QString folder = m_LogPath.toString();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);

    auto *file = new QFile((m_LogPath + CPath(fileName)).toString());
    if (!file->open(mode)) {
        delete file;
        m_Opening = false;
        return false;
    }
    m_ForceNewFile = false;
    if (m_LogPerThread && !threadName.isEmpty())
        m_ThreadDevices.insert(threadName, file);
    else
        m_LogFile = file;
    writeBanner(file, QStringLiteral("\nStart logging: %1\n").arg(bannerTime()));
    m_Opening = false;
    return true;
}

void CLog::closeLogDevice(QIODevice *device)
{
    if (!device || !device->isOpen())
        return;
    writeBanner(device, QStringLiteral("\nStop logging: %1\n").arg(bannerTime()));
    device->close();
}

void CLog::writeBanner(QIODevice *device, const QString &text)
{
    const QString dashes(80, QLatin1Char('-'));
    device->write(s_Utf8Bom + (dashes + text + dashes + QLatin1Char('\n')).toUtf8());
    if (QFile *file = qobject_cast<QFile *>(device))
        file->flush();
}

QString CLog::getNewLogFileName() const
{
    const QDir folder(m_LogPath.toString());
    QString name;
    do {
        name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1Char('_')
            + m_LogFileName;
    } while (folder.exists(name));
    return name;
}

QString CLog::getNewestLogFileName() const
{
    const QDir folder(m_LogPath.toString());
    if (m_LogPath.isEmpty() || !folder.exists())
        return QString();
    const QStringList names = folder.entryList(QStringList(QStringLiteral("*.log")),
        QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Time);
    return names.isEmpty() ? QString() : names.first();
}

#include "threading/logging/CLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QThread>
#include <QTimeZone>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CLogBackup.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogBatch.h"
#include "threading/logging/CLogContext.h"
#include "threading/logging/CLogStream.h"
#include "threading/logging/LogDigits.h"

namespace {

std::atomic<CLog *> s_ActiveLog { nullptr };
// The active log's level, published beside it so that level tests never
// dereference a log that may be going away; -1 while there is none.
std::atomic<int> s_ActiveLevel { -1 };
std::atomic<bool> s_HandlerInstalled { false };
// Taken shared while a handler takes its reference on the active log,
// exclusively while the active log changes.
std::shared_mutex &activeLogLock()
{
    static std::shared_mutex *lock = new std::shared_mutex;
    return *lock;
}
// The handler that was installed before the log took over (Qt's default in
// the program; the test framework's in tests); stop() puts it back.
std::atomic<QtMessageHandler> s_PreviousHandler { nullptr };
std::atomic<CLog::COutput> s_OutputWithoutLog { nullptr };

QMutex &handlerMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

void installHandler(bool install)
{
    const QtMessageHandler previous = qInstallMessageHandler(install ? &CLog::messageHandler : s_PreviousHandler.load());
    if (install && previous != &CLog::messageHandler)
        s_PreviousHandler.store(previous);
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

// Year, month and day of a count of days since 1970-01-01 (proleptic
// Gregorian calendar).
void civilFromDays(qint64 days, int &year, int &month, int &day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

qint64 floorDiv(qint64 value, qint64 divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

} // namespace

// A handler's hold on the log it works on; withdraw() waits until none is left.
class CLog::CHandlerRef
{
public:
    CHandlerRef()
    {
        std::shared_lock<std::shared_mutex> locker(activeLogLock());
        m_Log = s_ActiveLog.load(std::memory_order_acquire);
        if (m_Log)
            m_Log->m_Users.fetch_add(1, std::memory_order_relaxed);
    }
    ~CHandlerRef()
    {
        if (m_Log)
            m_Log->m_Users.fetch_sub(1, std::memory_order_release);
    }
    CHandlerRef(const CHandlerRef &) = delete;
    CHandlerRef &operator=(const CHandlerRef &) = delete;

    CLog *get() const { return m_Log; }

private:
    CLog *m_Log = nullptr;
};

CLog::CLog(const QString &fileName)
    : m_LogFileName(fileName.isEmpty() ? QStringLiteral("log.log") : fileName)
    , m_Zipper([this](const CPath &file) { removeEmptyStagingFolder(file); })
{
}

CLog::~CLog()
{
    withdraw();
    stop();
}

void CLog::withdraw()
{
    {
        QMutexLocker handlerLocker(&handlerMutex());
        std::unique_lock<std::shared_mutex> activeLocker(activeLogLock());
        if (s_ActiveLog.load(std::memory_order_relaxed) == this) {
            if (s_HandlerInstalled.load(std::memory_order_relaxed))
                installHandler(false);
            s_ActiveLog.store(nullptr, std::memory_order_release);
            s_ActiveLevel.store(-1, std::memory_order_relaxed);
        }
    }
    // No new handler can reach this object now; wait for those that did.
    for (int round = 0; m_Users.load(std::memory_order_acquire) != 0; ++round) {
        if (round < 100)
            QThread::yieldCurrentThread();
        else
            QThread::usleep(200);
    }
}

CLog *CLog::activeLog()
{
    return s_ActiveLog.load(std::memory_order_acquire);
}

int CLog::activeLevel()
{
    return s_ActiveLevel.load(std::memory_order_relaxed);
}

void CLog::start()
{
    // Files still being zipped are not taken for leftovers of a crash.
    m_Zipper.finish();
    {
        QMutexLocker locker(&m_Mutex);
        m_InHandler = false;
        collectLeftoverRotations();
    }
    QMutexLocker handlerLocker(&handlerMutex());
    s_HandlerInstalled.store(false, std::memory_order_release);
    {
        std::unique_lock<std::shared_mutex> activeLocker(activeLogLock());
        s_ActiveLog.store(this, std::memory_order_release);
        s_ActiveLevel.store(m_LogLevel.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    installHandler(true);
}

void CLog::setLevel(int level)
{
    m_LogLevel.store(level, std::memory_order_relaxed);
    QMutexLocker handlerLocker(&handlerMutex());
    if (s_ActiveLog.load(std::memory_order_relaxed) == this)
        s_ActiveLevel.store(level, std::memory_order_relaxed);
}

void CLog::setMaxFileSize(qint64 bytes)
{
    QMutexLocker locker(&m_Mutex);
    m_MaxFileSize = bytes;
}

void CLog::stop()
{
    // Before the files close: the zipping thread's own lines go into them.
    m_Zipper.finish();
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
    m_DeviceSizes.clear();
    m_Collected.clear();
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
                setLevel(level);
            return true;
        }
    }

    const CPath oldFolder = getLogPath();
    stop();
    bool crashDumpsFound = false;
    {
        // Rotated files being zipped stay where they are until their zip is done.
        QWriteLocker zipLocker(&m_Zipper.zipLock());
        CLogBackup backup;
        backup.saveAndBackupLogs(oldFolder, folder, &crashDumpsFound);
    }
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
    setLevel(level);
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
    setLevel(level);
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
    return levelAdmits(m_LogLevel.load(std::memory_order_relaxed), type);
}

bool CLog::levelAdmits(int level, QtMsgType type)
{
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
    const QString line = context.getPrefix(false) + QLatin1Char(' ') + text;
    if (const COutput output = s_OutputWithoutLog.load())
        output(type, line);
    else
        qt_message_output(type, QMessageLogContext(), line);
}

void CLog::setOutputWithoutLog(COutput output)
{
    s_OutputWithoutLog.store(output);
}

void CLog::writeCollected()
{
    const CHandlerRef ref;
    CLog *log = ref.get();
    if (!log)
        return;
    QMutexLocker locker(&log->m_Mutex);
    for (auto it = log->m_Collected.constBegin(); it != log->m_Collected.constEnd(); ++it) {
        if (!it.value().isEmpty())
            log->writeCollectedOf(it.key());
    }
}

void CLog::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const CHandlerRef ref;
    CLog *log = ref.get();
    if (!log) {
        // The log was withdrawn between Qt's choice of handler and this
        // call: the handler that is back in place gets the message.
        const QtMessageHandler previous = s_PreviousHandler.load();
        if (previous && previous != &CLog::messageHandler)
            previous(type, context, message);
        else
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
    if (nested && activeLog() == log)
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
            writeBytes(m_LogFile, bytes);
        break;
    default:
        break;
    }
}

void CLog::handleMessage(QtMsgType type, const QString &message)
{
    if (!isEnabled(type))
        return;
    CLogContext::CText text;
    const CLogContext context = CLogContext::fromMessage(QStringView(message).trimmed(), text, type);
    writeToChannel(context, text, type);
}

void CLog::writeToChannel(const CLogContext &context, const CLogContext::CText &text, QtMsgType type)
{
    FILE *stream = nullptr;
    QIODevice *device = nullptr;
    switch (m_LogChannel) {
    case eStdout:
        stream = stdout;
        break;
    case eStderr:
        stream = stderr;
        break;
    case eStdoutStderr:
        stream = type == QtDebugMsg ? stdout : stderr;
        break;
    case eFile:
        device = getLogDevice(context.getThreadName());
        if (!device || !device->isOpen())
            return;
        break;
    default:
        return;
    }
    // The line's buffer is kept from line to line. A line logged while this
    // one is formatted or written (a message raised meanwhile) finds it
    // taken and makes its own.
    QString line;
    line.swap(m_LineText);
    formatLine(context, text, line);
    // Critical, error, assertion and fatal lines are never held back.
    if (device && (type == QtDebugMsg || type == QtWarningMsg) && CLogBatch::isCollecting())
        collectLine(device, line);
    else if (device)
        writeBytes(device, line.toUtf8());
    else
        writeToStream(stream, line.toUtf8());
    if (line.capacity() <= MaxKeptLineCapacity)
        m_LineText.swap(line);
}

// The local time as "ddMMyy hh:mm:ss.zzz". The offset from UTC comes from
// the system zone read once and is looked up again only when it may change
// (at the zone's next transition, or an hour later), so a line costs no
// system call for the time.
void CLog::appendLocalTime(QString &line)
{
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (utcMs < m_OffsetFromMs || utcMs >= m_OffsetUntilMs) {
        static const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
        qint64 until = utcMs + 3600 * 1000;
        if (zone.isValid()) {
            m_UtcOffset = zone.offsetFromUtc(now);
            const QTimeZone::OffsetData next = zone.nextTransition(now);
            if (next.atUtc.isValid())
                until = qMin(until, next.atUtc.toMSecsSinceEpoch());
        } else {
            m_UtcOffset = now.toLocalTime().offsetFromUtc();
            until = utcMs + 60 * 1000;
        }
        m_OffsetFromMs = utcMs;
        m_OffsetUntilMs = qMax(until, utcMs + 1);
    }
    const qint64 localMs = utcMs + qint64(m_UtcOffset) * 1000;
    const qint64 days = floorDiv(localMs, 86400000);
    const qint64 msOfDay = localMs - days * 86400000;
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    // Written into one array and appended once: an append per field cost
    // more than the arithmetic.
    QChar stamp[19];
    stamp[6] = QLatin1Char(' ');
    stamp[9] = QLatin1Char(':');
    stamp[12] = QLatin1Char(':');
    stamp[15] = QLatin1Char('.');
    writeDigits(stamp, day, 2);
    writeDigits(stamp + 2, month, 2);
    writeDigits(stamp + 4, ((year % 100) + 100) % 100, 2);
    writeDigits(stamp + 7, int(msOfDay / 3600000), 2);
    writeDigits(stamp + 10, int(msOfDay / 60000 % 60), 2);
    writeDigits(stamp + 13, int(msOfDay / 1000 % 60), 2);
    writeDigits(stamp + 16, int(msOfDay % 1000), 3);
    line.append(stamp, 19);
}

void CLog::formatLine(const CLogContext &context, const CLogContext::CText &text, QString &line)
{
    // The text is appended, never used as a format, so "%1" in it stays.
    line.truncate(0);
    line.reserve(int(192 + text.size()));
    appendLocalTime(line);
    line += QLatin1Char(' ');
    context.appendPrefix(line, m_LogPerThread);
    line += QLatin1Char(' ');
    text.appendTo(line);
    CContext::appendStack(line);
    line += QLatin1Char('\n');
}

void CLog::writeBytes(QIODevice *device, const QByteArray &bytes)
{
    // Log files are unbuffered: each write reaches the file at once. Lines
    // collected for the file go first, in the same write.
    const auto collected = m_Collected.find(device);
    if (collected != m_Collected.end() && !collected.value().isEmpty()) {
        writeCollectedOf(device, bytes);
        return;
    }
    const qint64 written = device->write(bytes);
    if (written > 0)
        m_DeviceSizes[device] += written;
}

// Collected lines stay text until they are written: one conversion to
// UTF-8 per write rather than one per line. The device's size counts a
// collected line by its characters until then.
void CLog::collectLine(QIODevice *device, const QString &line)
{
    QString &collected = m_Collected[device];
    // Reserved, so that emptying it keeps the capacity for the next lines.
    if (collected.capacity() < CLogBatch::CollectBytes)
        collected.reserve(CLogBatch::CollectBytes + 4096);
    collected += line;
    m_DeviceSizes[device] += line.size();
    if (collected.size() >= CLogBatch::CollectBytes)
        writeCollectedOf(device);
}

void CLog::writeCollectedOf(QIODevice *device, const QByteArray &after)
{
    QString &collected = m_Collected[device];
    QByteArray bytes = collected.toUtf8();
    m_DeviceSizes[device] += bytes.size() - collected.size();
    if (!after.isEmpty()) {
        bytes += after;
        m_DeviceSizes[device] += after.size();
    }
    device->write(bytes);
    // A buffer that one long line made large is not kept.
    if (collected.capacity() > 4 * CLogBatch::CollectBytes)
        collected = QString();
    else
        collected.truncate(0);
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
    if (device && device->isOpen() && m_DeviceSizes.value(device) > m_MaxFileSize) {
        rotate(device, perThread ? threadName : QString());
        return getLogDevice(threadName);
    }
    return device;
}

// Closes the oversized file and moves it into the staging folder
// ".rotating" of the log folder under its own name (so that its zip gets
// the usual name) and hands it to the zipper.
bool CLog::rotate(QIODevice *device, const QString &threadName)
{
    const QString fileName = qobject_cast<QFile *>(device) ? static_cast<QFile *>(device)->fileName() : QString();
    closeLogDevice(device);
    if (threadName.isEmpty())
        m_LogFile = nullptr;
    else
        m_ThreadDevices.remove(threadName);
    m_DeviceSizes.remove(device);
    delete device;

    // A zip of an earlier rotation may still be there (a thread's file
    // rotates under the same name each time): take a free name, so that
    // the zip does not fail and no log is lost.
    const QString staging = m_LogPath.childPath(QStringLiteral(".rotating")).toString();
    const QString staged = staging + QLatin1Char('/') + freeStagedName(QFileInfo(fileName).fileName());
    const bool ok = QDir().mkpath(staging) && QFile::rename(fileName, staged);
    if (ok) {
        m_Zipper.add(m_LogPath, CPath::fromLocalPath(staged));
    } else {
        // The oversized main file would be found again as the newest log:
        // continue in a new file instead of rotating it over and over.
        if (threadName.isEmpty())
            m_ForceNewFile = true;
        ZQ_ASSERT(ok);
    }
    return ok;
}

void CLog::removeEmptyStagingFolder(const CPath &zippedFile)
{
    QMutexLocker locker(&m_Mutex);
    QDir().rmdir(zippedFile.getParent().toString());
}

QString CLog::freeStagedName(const QString &name) const
{
    const QString staging = m_LogPath.childPath(QStringLiteral(".rotating")).toString() + QLatin1Char('/');
    const QString logFolder = m_LogPath.toString() + QLatin1Char('/');
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    QString stagedBase = base;
    for (int i = 2; QFileInfo::exists(staging + stagedBase + suffix)
         || QFileInfo::exists(logFolder + stagedBase + QStringLiteral(".zip"));
         ++i)
        stagedBase = base + QLatin1Char('-') + QString::number(i);
    return stagedBase + suffix;
}

void CLog::collectLeftoverRotations()
{
    if (m_LogPath.isEmpty())
        return;
    const QString staging = m_LogPath.childPath(QStringLiteral(".rotating")).toString();
    const QDir folder(staging);
    if (!folder.exists())
        return;
    const QStringList names = folder.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const CPath file = CPath::fromLocalPath(staging + QLatin1Char('/') + name);
        if (m_Zipper.contains(file))
            continue;
        // A zip of that name may have been written before the crash.
        const int dot = name.indexOf(QLatin1Char('.'));
        const QString zip = m_LogPath.childPath((dot < 0 ? name : name.left(dot)) + QStringLiteral(".zip")).toString();
        QString path = file.toString();
        if (QFileInfo::exists(zip)) {
            path = staging + QLatin1Char('/') + freeStagedName(name);
            if (!QFile::rename(file.toString(), path)) {
                ZQ_WARNING << "unable to rename the rotated log" << file.toString();
                continue;
            }
        }
        m_Zipper.add(m_LogPath, CPath::fromLocalPath(path));
    }
}

bool CLog::openLogDevice(const QString &threadName)
{
    if (m_Opening)
        return false;
    m_Opening = true;

    QString fileName;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered;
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

    auto *file = new QFile(m_LogPath.childPath(fileName).toString());
    if (!file->open(mode)) {
        delete file;
        m_Opening = false;
        return false;
    }
    m_ForceNewFile = false;
    m_DeviceSizes.insert(file, file->size());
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
    if (!device)
        return;
    // The banner's write takes the collected lines along.
    if (device->isOpen()) {
        writeBanner(device, QStringLiteral("\nStop logging: %1\n").arg(bannerTime()));
        device->close();
    }
    m_Collected.remove(device);
}

void CLog::writeBanner(QIODevice *device, const QString &text)
{
    const QString dashes(80, QLatin1Char('-'));
    writeBytes(device, s_Utf8Bom + (dashes + text + dashes + QLatin1Char('\n')).toUtf8());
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

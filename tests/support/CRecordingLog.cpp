/*
 * Collects log lines in memory so that tests can search them while other threads log.
 * handleMessage() formats an enabled message, shows it to the observer and appends it under
 * m_LinesMutex; the query methods work on a copy taken under the same mutex.
 */
#include "CRecordingLog.h"

#include "threading/logging/CLogContext.h"

CRecordingLog::CRecordingLog()
    : CLog(QStringLiteral("log.log"))
{
    setParameters(CPath(), eLevelDebug, eStderr, false);
}

CRecordingLog::~CRecordingLog()
{
    // Before the members go: workers may still be logging into this object.
    withdraw();
    stop();
}

void CRecordingLog::handleMessage(QtMsgType type, const QString &message)
{
    if (isEnabled(type)) {
        QString text = message.trimmed();
        const CLogContext context = CLogContext::fromMessage(text, type);
        const QString line = context.getTag() + QLatin1Char(' ') + context.getFunction() + QLatin1Char(' ') + text;
        // Runs before the mutex is taken, so an observer may call lines() or count() without a
        // deadlock; the new line is not in them yet.
        if (m_Observer)
            m_Observer(line);
        QMutexLocker locker(&m_LinesMutex);
        m_Lines.append(line);
    }
    // The constructor chooses eStderr, so messages reach CLog only after a test has switched the
    // channel to eFile.
    if (getLogChannel() == eFile)
        CLog::handleMessage(type, message);
}

QStringList CRecordingLog::lines() const
{
    QMutexLocker locker(&m_LinesMutex);
    return m_Lines;
}

bool CRecordingLog::contains(const QString &part) const
{
    return count(part) > 0;
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
int CRecordingLog::count(const QString &part) const
{
    int n = 0;
    for (const QString &line : lines())
        if (line.contains(part))
            ++n;
    return n;
}

void CRecordingLog::clear()
{
    QMutexLocker locker(&m_LinesMutex);
    m_Lines.clear();
}

// Set it before other threads log: the mutex guards m_Lines, not the observer.
void CRecordingLog::setObserver(std::function<void(const QString &)> observer)
{
    m_Observer = std::move(observer);
}

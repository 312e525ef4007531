#include "CDBTestSupport.h"

#include <QDir>
#include <QThread>

#include "../support/CTestEnvironment.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBQuery.h"
#include "db/CDataBase.h"

namespace {

// Never destroyed: a worker thread may log while static objects are torn
// down at exit, and the handler must still find its state.
struct CaptureState
{
    QMutex mutex;
    QStringList lines;
    int captures = 0;
    QtMessageHandler previous = nullptr;
};

CaptureState &state()
{
    static CaptureState *const captured = new CaptureState;
    return *captured;
}

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    CaptureState &s = state();
    QMutexLocker locker(&s.mutex);
    s.lines.append(text);
}

// Puts the handler from before the first capture back, but only while ours
// is still the installed one. When somebody replaced it meanwhile (QtTest
// restores its own predecessor when qExec returns), the handler we would
// restore may be gone: QtTest's, for one, fails on every message once its
// run is over, and worker threads may still log. The swap through
// captureMessage leaves no moment in which a stale handler is installed.
void restorePreviousHandler(QtMessageHandler previous)
{
    const QtMessageHandler current = qInstallMessageHandler(&captureMessage);
    qInstallMessageHandler(current == &captureMessage ? previous : current);
}

} // namespace

CLogCapture::CLogCapture()
{
    CTestEnvironment::beginMessageCapture();
    CaptureState &s = state();
    QMutexLocker locker(&s.mutex);
    m_Start = s.lines.size();
    if (s.captures++ == 0)
        s.previous = qInstallMessageHandler(&captureMessage);
}

CLogCapture::~CLogCapture()
{
    CaptureState &s = state();
    QMutexLocker locker(&s.mutex);
    if (--s.captures == 0)
        restorePreviousHandler(s.previous);
    CTestEnvironment::endMessageCapture();
}

QStringList CLogCapture::lines() const
{
    CaptureState &s = state();
    QMutexLocker locker(&s.mutex);
    return s.lines.mid(m_Start);
}

bool CLogCapture::contains(const QString &text) const
{
    return count(text) > 0;
}

int CLogCapture::count(const QString &text) const
{
    int n = 0;
    for (const QString &line : lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

void CLogCapture::clear()
{
    CaptureState &s = state();
    QMutexLocker locker(&s.mutex);
    m_Start = s.lines.size();
}

CTestDBSettings::CTestDBSettings()
{
    IDBSettings::install(this);
    reset();
}

CTestDBSettings::~CTestDBSettings()
{
    CDataBase::instance()->shutDown();
    IDBSettings::install(nullptr);
}

void CTestDBSettings::reset()
{
    CDataBase::instance()->shutDown();
    m_Dir.reset(new QTemporaryDir);
    m_Recovery = false;
    CDBConnectOptions::setOptions(CDBConnectOptions(QDir::toNativeSeparators(getDatabasePath()), QString(),
                                                    QString(), QString(), QString(), 0));
    CDataBase::instance()->startUp();
}

namespace dbtest {

bool exec(const QString &statement)
{
    CDBQuery query = CDBQuery::createUnprepared(statement);
    return query.execute();
}

bool execScript(const QString &script)
{
    for (const QString &statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty() && !exec(statement))
            return false;
    }
    return true;
}

QVariant scalar(const QString &statement)
{
    CDBQuery query = CDBQuery::createUnprepared(statement);
    if (!query.execute())
        return QVariant();
    return query.firstValue(0);
}

QStringList tableNames()
{
    QStringList names;
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    if (query.execute()) {
        while (query.next())
            names.append(query.getString(QStringLiteral("name")));
    }
    return names;
}

void runOnThread(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    thread->start();
    thread->wait();
    delete thread;
}

} // namespace dbtest

#include "CDBTestSupport.h"

#include <QDir>

#include "db/CDBConnectOptions.h"
#include "db/CDBQuery.h"
#include "db/CDataBase.h"

namespace {

QMutex s_LogMutex;
QStringList s_Lines;
int s_Captures = 0;
QtMessageHandler s_Previous = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker locker(&s_LogMutex);
    s_Lines.append(text);
}

} // namespace

CLogCapture::CLogCapture()
{
    QMutexLocker locker(&s_LogMutex);
    m_Start = s_Lines.size();
    if (s_Captures++ == 0)
        s_Previous = qInstallMessageHandler(&captureMessage);
}

CLogCapture::~CLogCapture()
{
    QMutexLocker locker(&s_LogMutex);
    if (--s_Captures == 0)
        qInstallMessageHandler(s_Previous);
}

QStringList CLogCapture::lines() const
{
    QMutexLocker locker(&s_LogMutex);
    return s_Lines.mid(m_Start);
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
    QMutexLocker locker(&s_LogMutex);
    m_Start = s_Lines.size();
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

} // namespace dbtest

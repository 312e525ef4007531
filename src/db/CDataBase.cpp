#include "db/CDataBase.h"

#include <QDir>
#include <mutex>
#include <sqlite3.h>

#include "db/CDBConnection.h"
#include "db/IDBSettings.h"
#include "threading/logging/CLogStream.h"

void sql_logger(void *, int errorCode, const char *message)
{
    ZQ_SQLITE << errorCode << QString::fromUtf8(message);
}

CDataBase::CDataBase() = default;

CDataBase::~CDataBase() = default;

bool CDataBase::startUp()
{
    m_TempPath = QDir(IDBSettings::current()->getDataPath()).filePath(QStringLiteral("sqltemp"));
    QDir folder(m_TempPath);
    if (folder.exists() && !folder.removeRecursively()) {
        ZQ_CRITICAL << "unable to remove" << m_TempPath;
    }
    if (!QDir().mkpath(m_TempPath)) {
        ZQ_CRITICAL << "unable to create" << m_TempPath;
    }

    // The hook is accepted only before SQLite initialises itself, which its
    // own allocation below already does; it stays for the whole process, so a
    // later start-up (after a shut-down) keeps the first one.
    static std::once_flag logHookInstalled;
    std::call_once(logHookInstalled, [] {
        const int result = sqlite3_config(SQLITE_CONFIG_LOG, &sql_logger, nullptr);
        if (result != SQLITE_OK) {
            ZQ_WARNING << "unable to set SQLITE_CONFIG_LOG" << result;
        }
    });

    // SQLite keeps pointing at this text: it must be SQLite's own allocation.
    char *previous = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::toNativeSeparators(m_TempPath).toUtf8().constData());
    sqlite3_free(previous);
    return true;
}

bool CDataBase::shutDown()
{
    CDBConnection::deleteAllConnections();
    if (!m_TempPath.isEmpty()) {
        QDir folder(m_TempPath);
        if (folder.exists() && !folder.removeRecursively()) {
            ZQ_CRITICAL << "unable to remove" << m_TempPath;
        }
    }
    return true;
}

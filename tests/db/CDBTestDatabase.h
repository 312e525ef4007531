#pragma once

#include <QScopedPointer>
#include <QVariant>

#include "CDBTestSupport.h"
#include "db/CCreateDatabase.h"
#include "db/IStartUpProgress.h"

// A fresh database with the declared schema (WAL mode) in a temporary data
// folder, for the statement tests of this folder. Log lines are captured,
// so expected failures stay out of the test output.
class CDBTestDatabase : public IStartUpProgress
{
public:
    void showStartupMessage(const QString &) override {}

    // Call before any statement runs on the thread.
    bool create()
    {
        // Made here, inside the test run, so that the log capture replaces
        // the test framework's message handler.
        m_Settings.reset(new CTestDBSettings);
        m_Log.reset(new CLogCapture);
        CCreateDatabase schema(this);
        return schema.create() && schema.setDatabaseVersion();
    }

    CLogCapture &log() { return *m_Log; }

    static int count(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition)).toInt();
    }

private:
    QScopedPointer<CTestDBSettings> m_Settings;
    QScopedPointer<CLogCapture> m_Log;
};

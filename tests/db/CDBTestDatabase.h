#pragma once

#include <QDir>
#include <QVariant>

#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/IStartUpProgress.h"

// A fresh database with the declared schema in WAL mode, in a folder of the
// test's temporary home, used by every statement test of this folder.
class CDBTestDatabase : public IStartUpProgress
{
public:
    void showStartupMessage(const QString &) override {}

    // Call before any statement runs on the thread.
    bool create(const QString &folder)
    {
        QDir().mkpath(folder);
        CDBConnectOptions::setOptions(CDBConnectOptions(QDir(folder).filePath(QStringLiteral("korvalink.sqlite")),
                                                        QString(), QString(), QString(), QString(), -1));
        CCreateDatabase schema(this);
        return schema.create() && schema.setDatabaseVersion();
    }

    // The first column of the first row of a statement written in full.
    static QVariant scalar(const QString &statement)
    {
        CDBQuery query = CDBQuery::createUnprepared(statement);
        if (!query.execute())
            return QVariant();
        return query.firstValue(0);
    }

    static int count(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition)).toInt();
    }

    static bool exec(const QString &statement)
    {
        CDBQuery query = CDBQuery::createUnprepared(statement);
        return query.execute();
    }
};

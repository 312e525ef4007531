#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "../db/CDBTestSupport.h"
#include "core/CSpace.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"

// What the Space tests share: a column stored the way a Space stores its
// URL and key, and a column of a Space row read back.
inline QByteArray encryptFor(const QString &user, const QByteArray &plain)
{
    CUserDataCrypter crypter(user);
    QByteArray out;
    crypter.encrypt(plain, out);
    return out;
}

inline QVariant spaceColumn(quint32 id, const QString &name)
{
    return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2").arg(name).arg(id));
}

// A Space row as the tests store it; fields left alone take ordinary values.
struct CTestSpaceRow
{
    quint32 registrationID = 1;
    quint32 phase = 5;
    int mode = 0;
    QString originalName = QStringLiteral("Orig");
    QByteArray url = "https://host/s";
    QByteArray globalID; // empty: a new one per row
    QString root = QStringLiteral("/data/Team");
    quint32 joinMode = 1;
    quint32 versionCount = 0;
    QByteArray depot;
    quint32 logPageSize = 0;
    QDateTime created = QDateTime::fromMSecsSinceEpoch(1000);
    quint32 serverFlags = 0;
};

// Stores the row with its URL and key encrypted for user; the new id.
inline quint32 insertTestSpace(const QString &user, const CTestSpaceRow &row)
{
    static int counter = 0;
    const QByteArray globalID = row.globalID.isEmpty() ? "GLOBAL" + QByteArray::number(++counter) : row.globalID;
    CDBAPI api;
    quint32 id = 0;
    api.insertSpace(id, row.registrationID, row.phase, 0, row.mode, row.originalName, encryptFor(user, row.url), globalID,
                    row.root, QString(), 10, encryptFor(user, "a2V5"), row.joinMode, row.versionCount, row.depot,
                    row.logPageSize, row.created, row.serverFlags);
    return id;
}

// A Space loaded from its row, outside any registry.
inline QSharedPointer<CSpace> loadTestSpace(quint32 id)
{
    CDBAPI api;
    CDBQuery row = api.getSpace(id);
    if (!row.isActive() || !row.next())
        return QSharedPointer<CSpace>();
    QSharedPointer<CSpace> space(new CSpace(id));
    space->loadFromRow(row);
    return space;
}

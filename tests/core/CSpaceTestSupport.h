#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "../db/CDBTestSupport.h"
#include "cryptography/CUserDataCrypter.h"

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

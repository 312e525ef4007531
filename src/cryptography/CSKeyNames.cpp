#include "cryptography/CSKeyNames.h"

QString regServerKeyName(const QString &serverName)
{
    if (serverName.isEmpty())
        return QString();
    return QStringLiteral("regserver::") + serverName;
}

QString userKeyName(qint64 number, const QString &text)
{
    return QString::number(number) + QStringLiteral("::") + text;
}

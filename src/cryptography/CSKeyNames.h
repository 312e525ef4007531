#pragma once

#include <QString>

// Names of keys in the key store.

// "regserver::<server>"; empty for an empty server name.
QString regServerKeyName(const QString &serverName);
// "<number>::<text>", for instance a device id and a server name.
QString userKeyName(qint64 number, const QString &text);

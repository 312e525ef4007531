#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Binding helpers of the statement layer: the empty-when-null replacement of
// columns that must never receive SQL NULL, and typed variants of numbers.

inline QByteArray emptyIfNull(const QByteArray &value)
{
    return value.isNull() ? QByteArray("") : value;
}

inline QString emptyIfNull(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

inline QVariant uintValue(quint32 value)
{
    return QVariant(static_cast<uint>(value));
}

// Qt's SQLite driver binds unsigned 64-bit variants as text; the 64-bit
// columns take signed integers.
inline QVariant int64Value(quint64 value)
{
    return QVariant(static_cast<qlonglong>(value));
}

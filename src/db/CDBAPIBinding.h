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

// Global ids are written in their canonical form, upper case. A row written
// before that may hold a peer's id in lower case, or as the peer spelt it:
// "Column IN (?, ?, ?)" with these three values finds it under any of them.
inline QVariantList globalIDForms(const QByteArray &id)
{
    return { emptyIfNull(id.toUpper()), emptyIfNull(id.toLower()), emptyIfNull(id) };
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

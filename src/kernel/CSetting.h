#pragma once

#include <QString>
#include <QStringList>
#include <limits>

#include "misc/CPath.h"

class CSettings;

// One setting of the store: its current value (static path variables already
// expanded), its read-only lock and, for numeric reads, its range and allowed
// values. Owned by CSettings, which guards every value access with its lock.
class CSetting
{
public:
    enum Type { String = 0, Path = 1, Integer = 2, Enum = 3, Bool = 4 };

    CSetting() = default;
    virtual ~CSetting() = default;

    // Binds the element to its row of the table and stores the default.
    void init(CSettings *settings, int i);

    // Returns false only when the setting is locked and honourReadOnly holds.
    bool setValue(bool apply, const QString &value, bool lockReadOnly, bool honourReadOnly, bool persist);
    // Back to the default (ignores a read-only lock); the key leaves the
    // settings file.
    void reset();

    QString toString() const;
    CPath toPath() const;
    qint64 toInt() const;
    double toDouble() const;

    int getID() const { return m_ID; }
    QString getKey() const;
    Type getType() const;
    bool isSecret() const;
    bool isReadOnly() const;
    // The stored text, setting variables not yet expanded.
    QString getStoredValue() const;
    QStringList getAllowedValues() const { return m_Values; }
    void setRange(qint64 min, qint64 max);

private:
    QString expandedValue() const;
    // The value as written in messages: secrets are never shown.
    QString loggable(const QString &value) const;

    CSettings *m_Settings = nullptr;
    int m_ID = -1;
    bool m_ReadOnly = false;
    QString m_Value;
    qint64 m_Min = std::numeric_limits<qint64>::min();
    qint64 m_Max = std::numeric_limits<qint64>::max();
    QStringList m_Values;
};

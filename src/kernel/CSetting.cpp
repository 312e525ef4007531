/*
 * Keeps one setting as text, guards it with the lock of the owning store and converts it on each
 * read. init() binds the object to its table row and has to run first, since the row index starts
 * at -1 and the store pointer at null. Writes go through setValue(), which can pass a change on to
 * the settings file. On a read, getStoredValue() copies the text, expandedValue() resolves the
 * path variables and the typed readers parse the result.
 */
#include "kernel/CSetting.h"

#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

void CSetting::init(CSettings *settings, int i)
{
    m_Settings = settings;
    m_ID = i;
    // The table is indexed by setting ID, so its rows must stand in the order of the IDs.
    ZQ_ASSERT((int) g_SettingData[i].ID == i);
    m_Min = std::numeric_limits<qint64>::min();
    m_Max = std::numeric_limits<qint64>::max();
    m_Values.clear();
    const SettingData &row = g_SettingData[i];
    // toInt() returns the position in this list, so the order of the allowed values fixes the
    // numbers callers see.
    if (row.type == Enum && row.allowedValues) {
        const QStringList items = QString::fromLatin1(row.allowedValues).split(QLatin1Char(','));
        for (const QString &item : items)
            m_Values.append(item.trimmed());
    } else if (row.type == Bool) {
        m_Values << QStringLiteral("false") << QStringLiteral("true");
    }
    setValue(true, row.defaultValue, false, false, false);
}

QString CSetting::getKey() const
{
    return QString::fromLatin1(g_SettingData[m_ID].name);
}

CSetting::Type CSetting::getType() const
{
    return static_cast<Type>(g_SettingData[m_ID].type);
}

bool CSetting::isSecret() const
{
    return (g_SettingData[m_ID].flags & SettingData::eSecret) != 0;
}

bool CSetting::isReadOnly() const
{
    QMutexLocker locker(&m_Settings->valueMutex());
    return m_ReadOnly;
}

QString CSetting::getStoredValue() const
{
    QMutexLocker locker(&m_Settings->valueMutex());
    return m_Value;
}

void CSetting::setRange(qint64 min, qint64 max)
{
    m_Min = min;
    m_Max = max;
}

QString CSetting::loggable(const QString &value) const
{
    return isSecret() ? QStringLiteral("<hidden>") : value;
}

bool CSetting::setValue(bool apply, const QString &value, bool lockReadOnly, bool honourReadOnly, bool persist)
{
    // Expanded outside the lock: the static variables read no setting.
    const QString expanded = (apply && !isSecret()) ? CSettings::expandStaticVariables(value) : value;
    bool changed = false;
    {
        QMutexLocker locker(&m_Settings->valueMutex());
        if (m_ReadOnly && honourReadOnly) {
            locker.unlock();
            ZQ_WARNING << "Parameter" << getKey() << "is readonly";
            return false;
        }
        // The lock is set even when apply is false or the text is unchanged, and no method here
        // clears it again.
        if (lockReadOnly)
            m_ReadOnly = true;
        if (apply && expanded != m_Value) {
            m_Value = expanded;
            changed = true;
        }
    }
    // Key material never reaches the settings file in clear.
    if (changed && persist && !isSecret())
        m_Settings->persistValue(getKey(), expanded);
    return true;
}

void CSetting::reset()
{
    setValue(true, g_SettingData[m_ID].defaultValue, false, false, false);
    m_Settings->removePersistedValue(getKey());
}

QString CSetting::expandedValue() const
{
    // getStoredValue() has released the mutex when it returns, so an expansion that reads other
    // settings does not lock it twice.
    const QString value = getStoredValue();
    if (isSecret())
        return value;
    return m_Settings->expandPathVariables(value);
}

QString CSetting::toString() const
{
    ZQ_ASSERT(g_SettingData[(int) m_ID].type != CSetting::Path);
    return expandedValue();
}

CPath CSetting::toPath() const
{
    ZQ_ASSERT(g_SettingData[(int) m_ID].type == CSetting::Path);
    return CPath(expandedValue());
}

double CSetting::toDouble() const
{
    bool ok = false;
    const double value = expandedValue().toDouble(&ok);
    return ok ? value : 0.0;
}

qint64 CSetting::toInt() const
{
    const QString value = expandedValue();
    qint64 result = 0;
    switch (getType()) {
    case Integer: {
        bool ok = false;
        result = value.toLongLong(&ok, 10);
        if (!ok) {
            ZQ_WARNING << "Parameter" << getKey() << "invalid integer value" << loggable(value);
            result = 0;
        }
        break;
    }
    case Enum:
    case Bool:
        // The match is exact: "true" gives 1, while "True" is reported and gives 0.
        result = m_Values.indexOf(value);
        if (result < 0) {
            ZQ_WARNING << "Parameter" << getKey() << "unrecognized value" << loggable(value);
            result = 0;
        }
        break;
    case String:
    case Path:
        ZQ_WARNING << "Parameter" << getKey() << "is a string value" << loggable(value);
        result = 0;
        break;
    }
    // The limits also apply to the fallback: with a minimum of 20, both "5" and unreadable text
    // give 20.
    if (result < m_Min)
        result = m_Min;
    if (result > m_Max)
        result = m_Max;
    return result;
}

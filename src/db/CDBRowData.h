#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include "db/CDBGlobal.h"
#include "db/CDBTimeCache.h"

// The shared data of a row value (CDBFile, CDBVersion): the stored fields,
// the date-time caches of its times and the process-wide null data.
template <typename Derived, typename Fields, int Times>
class CDBRowData : public QSharedData
{
public:
    using Pointer = QExplicitlySharedDataPointer<Derived>;

    static const Pointer &null()
    {
        static const Pointer s_Null(new Derived);
        return s_Null;
    }

    bool equalsNull() const { return m_Fields == null()->m_Fields; }

    // A new stored value resets its cache; an equal one changes nothing.
    void setTime(int cache, double &stored, double msecs)
    {
        if (stored == msecs)
            return;
        stored = msecs;
        m_Times.reset(cache);
    }
    // The cache keeps the date-time as given (its Qt::TimeSpec included).
    void setTime(int cache, double &stored, const QDateTime &time)
    {
        m_Times.set(cache, time);
        stored = CDBGlobal::dateTimeToDouble(time);
    }

    Fields m_Fields;
    CDBTimeCache<Times> m_Times;
};

// "dd.MM.yyyy hh:mm:ss:zzz"; empty for a null date-time.
inline QString rowTimeText(const QDateTime &time)
{
    return time.isNull() ? QString() : time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
}

// A global id as ASCII text up to its first zero byte.
inline QString rowAsciiText(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

#include "events/EventTime.h"

#include <cmath>

QDateTime eventMsecsToDateTime(double msecs)
{
    // Casting a double outside the range of qint64 is undefined.
    if (!std::isfinite(msecs) || std::fabs(msecs) >= 9.2e18)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

double eventDateTimeToMsecs(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    return double(dateTime.toMSecsSinceEpoch());
}

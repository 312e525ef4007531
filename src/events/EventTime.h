#pragma once

#include <QDateTime>

// Times of the event model are milliseconds since 1970-01-01 UTC in doubles.

// The instant of a double, truncated to whole milliseconds, as a UTC
// date-time; 0 gives the epoch. A value that is not a finite number of
// milliseconds within the range of a 64-bit count (damaged data) gives a
// null date-time.
QDateTime eventMsecsToDateTime(double msecs);

// Milliseconds since the epoch of the instant; a null or invalid date-time
// gives 0.
double eventDateTimeToMsecs(const QDateTime &dateTime);

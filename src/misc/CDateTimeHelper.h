#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// How dates and times are shown to the user: the system locale's formats,
// never with seconds or milliseconds, and "today" in place of the current
// date.
class CDateTimeHelper
{
public:
    static QString dateFormat();
    static QString timeFormat();
    static QString dateTimeFormat(QLocale::FormatType formatType);

    static QString formatDate(const QDate &date);
    static QString formatTime(const QTime &time);
    static QString formatDateTime(const QDateTime &dateTime);

    // A locale format without its seconds and milliseconds: h:mm:ss AP gives
    // h:mm AP, HH:mm:ss.zzz gives HH:mm.
    static QString removeSeconds(const QString &format);
};

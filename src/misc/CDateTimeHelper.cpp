/*
 * Formats dates and times by the system locale, cutting seconds and milliseconds out of the
 * locale's format strings before they are used. formatDateTime builds on formatTime for the
 * current day and on the combined short format for other days.
 */
#include "misc/CDateTimeHelper.h"

#include <QCoreApplication>
#include <QRegularExpression>

QString CDateTimeHelper::removeSeconds(const QString &format)
{
    // The separator before the seconds goes with them. Both patterns run in turn: HH:mm:ss.zzz
    // becomes HH:mm.zzz, then HH:mm.
    static const QRegularExpression seconds(QStringLiteral("(:{0,1}s{1,2})"));
    static const QRegularExpression milliseconds(QStringLiteral("((\\.|:){0,1}z{1,3})"));
    QString result = format;
    result.remove(seconds);
    result.remove(milliseconds);
    return result;
}

QString CDateTimeHelper::dateFormat()
{
    return removeSeconds(QLocale::system().dateFormat(QLocale::LongFormat));
}

QString CDateTimeHelper::timeFormat()
{
    return removeSeconds(QLocale::system().timeFormat(QLocale::ShortFormat));
}

QString CDateTimeHelper::dateTimeFormat(QLocale::FormatType formatType)
{
    return removeSeconds(QLocale::system().dateTimeFormat(formatType));
}

QString CDateTimeHelper::formatDate(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString CDateTimeHelper::formatTime(const QTime &time)
{
    return QLocale::system().toString(time, timeFormat());
}

QString CDateTimeHelper::formatDateTime(const QDateTime &dateTime)
{
    // Shown in local time whatever Qt::TimeSpec the value carries.
    const QDateTime local = dateTime.toLocalTime();
    // Both dates are local here, so 23:30 UTC of the previous day counts as today in a zone one
    // hour ahead.
    if (local.date() == QDate::currentDate())
        return QCoreApplication::translate("CDateTimeHelper", "today %1").arg(formatTime(local.time()));
    return QLocale::system().toString(local, dateTimeFormat(QLocale::ShortFormat));
}

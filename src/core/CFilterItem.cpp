/*
 * Parses one compression rule into deflate parameters and a wildcard pattern, and matches paths
 * against it. setFilter() cuts the line at the first colon, passes each argument before it to
 * setArgument(), and compiles the rest as the pattern. The first fault is logged and ends the
 * parsing, so a rule should be used only after setFilter() returned true.
 */
#include "core/CFilterItem.h"

#include <QStringList>

#include "threading/logging/CLogStream.h"

namespace {

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

bool CFilterItem::setFilter(const QString &line)
{
    m_Text = line;
    // The first colon separates, so arguments cannot contain one but the pattern can.
    // "level=0;memlevel=9:*.jpg" gives the items "level=0" and "memlevel=9" and the pattern
    // "*.jpg".
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, ':' missing. Line: %1").arg(line);
        return false;
    }
    // Empty items are kept by split(), so ":*.jpg" or a trailing semicolon before the colon fails
    // in setArgument() for lack of '='.
    const QStringList items = line.left(colon).split(QLatin1Char(';'));
    for (const QString &item : items) {
        if (!setArgument(item, line))
            return false;
    }

    // The pattern is taken as written: spaces after the colon are not trimmed and become part of
    // it.
    m_Pattern = QRegExp(line.mid(colon + 1), Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!m_Pattern.isValid()) {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, %1. Line: %2").arg(m_Pattern.errorString(), line);
        return false;
    }
    return true;
}

bool CFilterItem::matches(const QString &path) const
{
    QRegExp pattern(m_Pattern);
    return pattern.exactMatch(path);
}

bool CFilterItem::setArgument(const QString &item, const QString &line)
{
    const int equals = item.indexOf(QLatin1Char('='));
    if (equals < 0) {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, '=' missing. Line: %1").arg(line);
        return false;
    }
    // Spaces around key and value are dropped, but the key must be in lower case to match below.
    const QString key = item.left(equals).trimmed();
    bool ok = false;
    const int value = item.mid(equals + 1).trimmed().toInt(&ok, 10);
    if (!ok) {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, '%1' integer value required. Line: %2").arg(item, line);
        return false;
    }

    // Always answers false, so that a failed range test can log and return in one statement.
    const auto outOfRange = [&line](const char *name, const char *range) {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, '%1' argument out of range (%2 allowed). Line: %3")
                          .arg(QLatin1String(name), QLatin1String(range), line);
        return false;
    };
    if (key == QLatin1String("level")) {
        if (!inRange(value, -1, 9))
            return outOfRange("level", "-1..9");
        // Stored at once, so a repeated argument overrides the earlier one, and arguments not
        // given keep the values they had.
        level = value;
    } else if (key == QLatin1String("windowbits")) {
        // Raw deflate, as the packages store their entries.
        if (!inRange(value, -15, -9))
            return outOfRange("windowbits", "-15..-9");
        windowBits = value;
    } else if (key == QLatin1String("memlevel")) {
        if (!inRange(value, 1, 9))
            return outOfRange("memlevel", "1..9");
        memLevel = value;
    } else if (key == QLatin1String("strategy")) {
        if (!inRange(value, 0, 4))
            return outOfRange("strategy", "0..4");
        strategy = value;
    } else {
        ZQ_WARNING << QStringLiteral("Invalid compression filter, '%1' unknown argument. Line: %2").arg(key, line);
        ZQ_WARNING << "Possible arguments: level, windowbits, memlevel, stragey";
        return false;
    }
    return true;
}

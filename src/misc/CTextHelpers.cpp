/*
 * Splits and trims texts, keeps sorted id lists and orders names by their numeric parts. The split
 * functions search once and cut at the match, and removeSuffix builds on textBeforeLast. The three
 * sorted-list functions share one binary search, so a list has to stay ascending between calls,
 * which insertSorted and removeSorted preserve. naturalCompare walks both names in step, and
 * naturalGreaterThan turns its sign into a sort predicate.
 */
#include "misc/CTextHelpers.h"

#include <algorithm>

#include "misc/CPath.h"

QString textBefore(const QString &text, const QString &separator, Qt::CaseSensitivity caseSensitivity)
{
    const int index = text.indexOf(separator, 0, caseSensitivity);
    return index < 0 ? text : text.left(index);
}

QString textAfter(const QString &text, const QString &separator, Qt::CaseSensitivity caseSensitivity)
{
    const int index = text.indexOf(separator, 0, caseSensitivity);
    return index < 0 ? QString() : text.mid(index + separator.length());
}

QString textBeforeLast(const QString &text, const QString &separator, Qt::CaseSensitivity caseSensitivity)
{
    // The search runs backwards from the end, so a trailing separator counts: "a/b/" gives "a/b".
    const int index = text.lastIndexOf(separator, -1, caseSensitivity);
    return index < 0 ? QString() : text.left(index);
}

QString textAfterLast(const QString &text, const QString &separator, Qt::CaseSensitivity caseSensitivity)
{
    const int index = text.lastIndexOf(separator, -1, caseSensitivity);
    return index < 0 ? text : text.mid(index + separator.length());
}

QString removeSuffix(const QString &text, const QString &suffix, Qt::CaseSensitivity caseSensitivity)
{
    if (!text.endsWith(suffix, caseSensitivity))
        return text;
    // The text ends with the suffix, so its last occurrence is the one to cut: "a.b.b" without
    // ".b" gives "a.b". Both calls need the same case setting to find the same place.
    return textBeforeLast(text, suffix, caseSensitivity);
}

void truncateAfterRootEnd(QString &text)
{
    static const QString rootEnd = QStringLiteral("</korvalink>");
    // A text without the tag stays as it is.
    const int index = text.indexOf(rootEnd);
    if (index >= 0)
        text.truncate(index + rootEnd.length());
}

void stripTrailingSlashes(QString &text)
{
    // The length test keeps the root: "//" becomes "/", while "a//" becomes "a".
    while (text.length() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
}

void appendTrailingSlash(QString &text)
{
    // An empty text becomes "/".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
}

QString joinIdList(const QList<quint32> &ids)
{
    if (ids.isEmpty())
        return QStringLiteral("0");
    QString text;
    text.reserve(ids.size() * 6);
    for (quint32 id : ids) {
        text += QString::number(id);
        text += QLatin1Char(',');
    }
    // Each id added a comma and the list is not empty here, so the last character is a surplus
    // comma.
    text.chop(1);
    return text;
}

bool containsSorted(quint32 value, const QList<quint32> &list)
{
    // Finds the first element not less than the value, the only place it can be: for 10 in 4, 9,
    // 17 that is 17, so the answer is false.
    const auto it = std::lower_bound(list.cbegin(), list.cend(), value);
    return it != list.cend() && *it == value;
}

bool insertSorted(quint32 value, QList<quint32> &list)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it != list.end() && *it == value)
        return false;
    // The found position keeps the order: 10 goes before 17 in 4, 9, 17, and a value above all
    // others goes to the end.
    list.insert(it, value);
    return true;
}

bool removeSorted(quint32 value, QList<quint32> &list)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value)
        return false;
    list.erase(it);
    return true;
}

namespace {

// Positions past the end read as the null character.
inline QChar charAt(const QString &text, int index)
{
    // The null character is neither a space nor a digit, so the skipping loops in naturalCompare
    // stop at the end of the text.
    return index < text.length() ? text.at(index) : QChar();
}

} // namespace

int naturalCompare(const QString &first, const QString &second)
{
    int i = 0;
    int j = 0;
    const int firstLength = first.length();
    const int secondLength = second.length();
    // Each index may reach one past the end, so that the end of a shorter name is compared with
    // the next character of the longer one.
    while (i <= firstLength && j <= secondLength) {
        QChar a = charAt(first, i);
        QChar b = charAt(second, j);
        while (a.isSpace())
            a = charAt(first, ++i);
        while (b.isSpace())
            b = charAt(second, ++j);

        if (a.isDigit() && b.isDigit()) {
            // Leading zeros do not change the number: "file007" and "file7" tie here and are told
            // apart by the final comparison.
            while (a == QLatin1Char('0'))
                a = charAt(first, ++i);
            while (b == QLatin1Char('0'))
                b = charAt(second, ++j);
            // The longer digit run is the larger number; at equal length the
            // first differing digit decides.
            int difference = 0;
            // For "2" and "10" the first pair sets the difference to 1, but then the first run
            // ends while the second goes on, so the answer is -1.
            for (int k = i, l = j;; ++k, ++l) {
                const QChar x = charAt(first, k);
                const QChar y = charAt(second, l);
                const bool xDigit = x.isDigit();
                const bool yDigit = y.isDigit();
                if (!xDigit && !yDigit)
                    break;
                if (!xDigit)
                    return -1;
                if (!yDigit)
                    return 1;
                if (difference == 0 && x != y)
                    difference = x < y ? -1 : 1;
            }
            if (difference != 0)
                return difference;
        }

        const QChar lowerA = a.toLower();
        const QChar lowerB = b.toLower();
        if (lowerA != lowerB) {
            const int order = QString::localeAwareCompare(QString(lowerA), QString(lowerB));
            if (order != 0)
                return order < 0 ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // Reached on a tie, as with "file 1" and "file1". Only the sign of the result has a meaning.
    return QString::compare(first, second, Qt::CaseInsensitive);
}

bool naturalGreaterThan(const QString &first, const QString &second)
{
    return naturalCompare(first, second) > 0;
}

bool isAsciiOnly(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // U+0000 is refused too, although it is an ASCII code.
        if (u == 0 || u > 0x7F)
            return false;
    }
    return true;
}

bool startsWithPath(const CPath &path, const CPath &prefix)
{
    return path.toString().startsWith(prefix.toString(), Qt::CaseInsensitive);
}

#pragma once

#include <QList>
#include <QString>

class CPath;

// Splitting a text at a separator. Without a match, textBefore and
// textAfterLast answer the whole text, textAfter and textBeforeLast the empty
// text.
QString textBefore(const QString &text, const QString &separator,
                   Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);
QString textAfter(const QString &text, const QString &separator,
                  Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);
QString textBeforeLast(const QString &text, const QString &separator,
                       Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);
QString textAfterLast(const QString &text, const QString &separator,
                      Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);

// The text without the suffix when it ends with it, else the text unchanged.
QString removeSuffix(const QString &text, const QString &suffix,
                     Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);

// Cuts a registration-server reply right after its first "</korvalink>".
void truncateAfterRootEnd(QString &text);
// Removes trailing '/' characters; a lone "/" stays.
void stripTrailingSlashes(QString &text);
// Appends '/' unless the text already ends with one.
void appendTrailingSlash(QString &text);

// "4,17,9" for an SQL "IN (%1)" list; "0" for an empty list, which matches no
// row since row ids start at 1.
QString joinIdList(const QList<quint32> &ids);

// Ascending lists of unique ids. A list that is not ascending gives undefined
// answers.
bool containsSorted(quint32 value, const QList<quint32> &list);
// False, list unchanged, when the value is present already.
bool insertSorted(quint32 value, QList<quint32> &list);
bool removeSorted(quint32 value, QList<quint32> &list);

// Orders names as a person expects: file2 before file10, case-insensitive,
// white space skipped. Names equal in that order fall back to the
// case-insensitive comparison of the whole texts.
int naturalCompare(const QString &first, const QString &second);
// Sort predicate for descending lists.
bool naturalGreaterThan(const QString &first, const QString &second);

// Every character in U+0001 to U+007F; true for the empty text.
bool isAsciiOnly(const QString &text);

// A text test on the slash texts, ignoring case: C:/abc starts with C:/ab.
// It is not a containment test: to ask whether a path lies inside a folder
// use CPath::isSubPath.
bool startsWithPath(const CPath &path, const CPath &prefix);

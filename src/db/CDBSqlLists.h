#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An "IN (%1)" list of numbers, "100, 110"; an empty list gives "NULL", which
// no value equals, so the condition matches no row. Only numbers reach the
// statement text this way.
inline QString sqlNumberList(const QList<int> &values)
{
    if (values.isEmpty())
        return QStringLiteral("NULL");
    QStringList texts;
    texts.reserve(values.size());
    for (int value : values)
        texts.append(QString::number(value));
    return texts.join(QStringLiteral(", "));
}

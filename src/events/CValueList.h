#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QVariant>

// A list of values carried inside one QVariant. In events it holds the list
// attributes: all items unsigned numbers or all items byte arrays.
class CValueList : public QList<QVariant>
{
public:
    CValueList() = default;
    CValueList(const QList<QVariant> &other) : QList<QVariant>(other) {}

    QString toString() const;
};

Q_DECLARE_METATYPE(CValueList)

QDebug operator<<(QDebug debug, const CValueList &list);

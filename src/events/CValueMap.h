#pragma once

#include <QDebug>
#include <QMap>
#include <QMetaType>
#include <QVariant>

// An ordered map from int key to value, ascending by key.
class CValueMap : public QMap<int, QVariant>
{
public:
    CValueMap() = default;
    CValueMap(const QMap<int, QVariant> &other) : QMap<int, QVariant>(other) {}

    QString toString() const;
};

Q_DECLARE_METATYPE(CValueMap)

QDebug operator<<(QDebug debug, const CValueMap &map);

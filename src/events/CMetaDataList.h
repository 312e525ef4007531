#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>

#include "events/CMetaData.h"

// A list of named values. Never part of the binary event form.
class CMetaDataList : public QList<CMetaData>
{
public:
    CMetaDataList() = default;
    CMetaDataList(const QList<CMetaData> &other) : QList<CMetaData>(other) {}

    QString toString() const;
};

Q_DECLARE_METATYPE(CMetaDataList)

QDebug operator<<(QDebug debug, const CMetaDataList &list);

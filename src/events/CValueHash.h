#pragma once

#include <QDebug>
#include <QHash>
#include <QMetaType>
#include <QVariant>

// A hash from int key to value. Never part of the binary event form.
class CValueHash : public QHash<int, QVariant>
{
public:
    CValueHash() = default;
    CValueHash(const QHash<int, QVariant> &other) : QHash<int, QVariant>(other) {}

    QString toString() const;
};

Q_DECLARE_METATYPE(CValueHash)

QDebug operator<<(QDebug debug, const CValueHash &hash);

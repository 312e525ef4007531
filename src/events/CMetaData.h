#pragma once

#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QVariant>

// A named value. The value may be of any attribute value class, a nested
// CMetaData included.
class CMetaData
{
public:
    CMetaData() = default;
    CMetaData(const QString &name, const QVariant &value);
    virtual ~CMetaData() = default;
    CMetaData(const CMetaData &) = default;
    CMetaData &operator=(const CMetaData &) = default;

    QString getName() const { return m_Name; }
    QVariant getValue() const { return m_Value; }
    // A name and a value of a valid type.
    bool isValid() const;

    QString toString() const;

private:
    QString m_Name;
    QVariant m_Value;
};

Q_DECLARE_METATYPE(CMetaData)

QDebug operator<<(QDebug debug, const CMetaData &metaData);

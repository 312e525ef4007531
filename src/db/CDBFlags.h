#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QSet>
#include <QString>

// Base of the flag sets of the file and version rows: which flag words are
// valid, and the SQL lists ("Flags IN (%1)") of the words a filter admits.
class CDBFlags
{
    Q_GADGET

public:
    virtual ~CDBFlags() = default;
    virtual bool isValid(quint32 flags) const = 0;

    // Every valid word from 0 up to the OR of all flags with all required bits
    // and none of the excluded ones.
    QSet<int> getValueSet(quint32 required, quint32 excluded) const;
    // The same values in decimal, joined with ",", in ascending order.
    QString getSqlList(quint32 required, quint32 excluded) const;

protected:
    // The OR of all values of the set's enumeration.
    virtual quint32 allFlags() const = 0;
    static QString joinValues(const QSet<int> &values);
    static quint32 orOfValues(const QMetaEnum &meta);
};

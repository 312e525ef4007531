#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include "core/CNotificationCache.h"

// One entry of the published notification list: a single event or a
// summary, with snapshots of the caches it stands for.
class CNotification
{
public:
    CNotification() = default;
    CNotification(const QString &text, const QDateTime &timeStamp, const QMap<int, CNotificationCache> &caches);
    virtual ~CNotification();
    CNotification(const CNotification &) = default;
    CNotification &operator=(const CNotification &) = default;

    bool operator==(const CNotification &other) const;
    bool operator!=(const CNotification &other) const { return !(*this == other); }

    QString getText() const { return m_Text; }
    QDateTime getTimeStamp() const { return m_TimeStamp; }
    QMap<int, CNotificationCache> getCaches() const { return m_Caches; }
    bool isValid() const;
    int getCategories() const;
    bool isSummary() const;

private:
    QString m_Text;
    QDateTime m_TimeStamp;
    QMap<int, CNotificationCache> m_Caches;
};

#pragma once

#include <QString>
#include <QStringList>

// The values of the distributor file: the distributor's code, its
// registration server and the URLs of the services the client talks to.
// Each text is read from the key of the same position in keys().
struct DistributorInfo
{
    enum Field {
        eCode = 0,
        eRegServerListUrl,
        eRegServerName,
        eRegServerUrl,
        eNotificationUrl,
        eMediaServerUrl,
        eUpdateProgramUrl,
        eBalanceUrl,
        eLogUploadUrl,
        eRedirectorUrl,
        ePingUrl,
        eRegistrationUrl,
        eLostPasswordUrl,
        eChangeEmailUrl,
        eFieldCount
    };

    QString values[eFieldCount];

    QString &operator[](int field) { return values[field]; }
    const QString &operator[](int field) const { return values[field]; }

    // The keys of the distributor file, in field order.
    static const QStringList &keys();
    // A record holding the value used for every key the file lacks.
    static DistributorInfo defaults();
    // The host name that gives the test host its extra URLs.
    static QString testHostName();
};

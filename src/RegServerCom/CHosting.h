#pragma once

#include <QString>
#include <functional>

#include "transfer/CTransferUrl.h"

// Requests to the hosting service of the host servers. For now only the
// creation of a Space on a hosting server is reachable, and it answers
// "not supported" until the hosting-service requests are complete; tests
// put their own answer in place.
class CHosting
{
public:
    using NewSpaceHandler = std::function<int(int deviceID, const CTransferUrl &url, int repositoryID,
                                              const QString &contract, const QString &password,
                                              const QString &title, quint32 sizeEstimate,
                                              const QString &serverKeyName, const QString &userName,
                                              const QString &email, const QString &language, int endUserID,
                                              QString &reply)>;

    // Waits for the hosting service's answer; 0 for success, else a status
    // code of the registration-server transport. The reply text carries the
    // new Space's "spaceurl".
    static int newSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                        const QString &password, const QString &title, quint32 sizeEstimate,
                        const QString &serverKeyName, const QString &userName, const QString &email,
                        const QString &language, int endUserID, QString &reply);

    static void setNewSpaceHandler(NewSpaceHandler handler);

    using SpaceStatisticHandler = std::function<int(int deviceID, const CTransferUrl &url, const QString &spaceList,
                                                    QString &serverName, QString &reply)>;

    // The statistics of the listed Spaces (their server Space ids); the
    // service may name the statistics server in serverName. 0 for success.
    static int getSpaceStatistic(int deviceID, const CTransferUrl &url, const QString &spaceList,
                                 QString &serverName, QString &reply);

    static void setSpaceStatisticHandler(SpaceStatisticHandler handler);

    // "function not supported by the server" of the transport.
    static constexpr int NotSupported = -1014;
};

#pragma once

#include <QByteArray>
#include <QString>

#include "transfer/CTransferUrl.h"

class CXMLReader;

// Requests to the hosting service of the host servers, below the
// application path of a host server, in the envelope of the registration
// server: the name of the server behind a URL, the creation of a Space and
// the traffic and disk statistics of a list of Spaces. Every request uses a
// transport of its own, on the calling thread.
class CHosting
{
public:
    static const char ApplicationPath[];
    // The answer when the hosting service names no server.
    static const char NoServerAnswer[];

    // Encrypted for the named key (fetched from "serverkey.htm" the first
    // time), posted to "service.htm".
    static int sendRequest(const CTransferUrl &url, const QString &serverKeyName, const char *command,
                           const QByteArray &body, QString *reply, CXMLReader *reader);
    // In clear to the page (the URL itself when the page is empty).
    static int sendClearCommand(const CTransferUrl &url, const QString &page, const char *command,
                                const QByteArray &body, QString *reply, CXMLReader *reader);

    // The statistics answer of the Spaces of the list (server Space ids
    // joined by ","); empty on any failure. serverName is asked for when
    // empty and handed back.
    static QString getSpaceStatistic(int deviceID, CTransferUrl url, const QString &list, QString &serverName);

    // 0 for success, else a status code of the registration-server
    // transport. The reply text carries the new Space's "spaceurl".
    static int newSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                        const QString &password, const QString &title, quint32 sizeEstimate,
                        const QString &serverKeyName, const QString &userName, const QString &email,
                        const QString &language, int endUserID, QString &reply);

private:
    // The hosting service answers for itself, not for a Space: the URL
    // without the Space's user name and password.
    static CTransferUrl serviceUrl(CTransferUrl url, const CTransferPath &path);
    static bool isAcceptableServerName(const QString &name);
};

#include "RegServerCom/CRegLookupPhrase.h"

#include <QDomElement>

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

int CRegLookupPhrase::lookupPhrase(bool lookupByEmail, const QString &phrase, CInviteMemberList &result,
                                   QString &error)
{
    const QString regServerName = regServer()->getRegServerName();
    CRegistration registration(regServerName);
    error.clear();
    CXMLReader reader;
    const int status = registration.search(lookupByEmail, phrase, true, &reader);
    if (status != 0) {
        ZQ_WARNING << "Lookup failed" << regServerName << status;
        regServer()->handleStatusCode(status, QString(), error);
        return status;
    }
    addEndUsers(regServerName, reader, result);
    return 0;
}

int CRegLookupPhrase::addEndUsers(const QString &regServerName, CXMLReader &reader, CInviteMemberList &result)
{
    int count = 0;
    const QDomNode list = reader.getNode(QStringLiteral("userlist"));
    for (QDomElement user = list.firstChildElement(); !user.isNull(); user = user.nextSiblingElement()) {
        ++count;
        result.append(CInviteMember(user.firstChildElement(QStringLiteral("username")).text(),
                                    user.firstChildElement(QStringLiteral("email")).text(), regServerName));
    }
    return count;
}

/*
 * Searches users by phrase at the client's own registration server and at the other servers its
 * answer names. The matches are merged into one sorted list, and addresses already in the address
 * book are updated on the way. If the whole phrase finds nobody and names no other server, the
 * e-mail addresses inside it are searched one by one, and those without a user are offered for
 * invitation.
 */
#include "RegServerCom/CRegLookupPhrase.h"

#include <QDomElement>
#include <algorithm>

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistration.h"
#include "core/CUserManager.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

bool isLocalPartChar(QChar c)
{
    static const QString specials = QStringLiteral("!#$%&*+-/=?^_{}|~.");
    return c.isLetterOrNumber() || specials.contains(c);
}

bool isDomainChar(QChar c)
{
    static const QString specials = QStringLiteral("-_.[]:");
    return c.isLetterOrNumber() || specials.contains(c);
}

bool containsIgnoringCase(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

// The returned status is that of the own server only. A failure or refusal at another server can
// leave it 0 and show up in error alone, so callers have to look at both.
int CRegLookupPhrase::lookupPhrase(bool lookupByEmail, const QString &phrase, CInviteMemberList &result,
                                   QString &error)
{
    const QString ownServer = regServer()->getRegServerName();
    CRegistration registration(ownServer);
    QStringList phrases { phrase };
    error.clear();
    int status = 0;
    // Walks by index because the list can grow during the first pass, when appendAddressesInPhrase
    // adds the addresses found in the phrase. Only that pass adds to it, so the loop ends.
    for (int i = 0; i < phrases.size() && status == 0 && error.isEmpty(); ++i) {
        const QString current = phrases.at(i);
        CXMLReader reader;
        status = registration.search(lookupByEmail, current, true, &reader);
        if (status != 0) {
            ZQ_WARNING << "Lookup failed" << ownServer << status;
            regServer()->handleStatusCode(status, QString(), error);
            break;
        }
        const int found = addEndUsers(ownServer, reader, result);

        QStringList others;
        const QDomNode ask = reader.getNode(QStringLiteral("askotherserver"));
        for (QDomElement name = ask.firstChildElement(QStringLiteral("regservername")); !name.isNull();
             name = name.nextSiblingElement(QStringLiteral("regservername")))
            others << name.text().trimmed();

        if (!others.isEmpty()) {
            QStringList unknownServers;
            QStringList refusingServers;
            bool hardFailure = false;
            for (const QString &server : qAsConst(others)) {
                if (!regServer()->hasRegServer(server)) {
                    unknownServers << server;
                    ZQ_WARNING << "Reg Server not in list" << server;
                    continue;
                }
                if (server == ownServer)
                    continue;
                if (!addEndUsersFromServer(lookupByEmail, server, current, error, result, refusingServers)) {
                    hardFailure = true;
                    break;
                }
            }
            // Servers that could not be asked matter only if nobody was found at all; a single
            // match suppresses the message. When some servers are unknown and others refused, only
            // the unknown ones are named. Setting error also ends the outer loop.
            if (!hardFailure && result.isEmpty()) {
                if (unknownServers.isEmpty() && !refusingServers.isEmpty())
                    error = tr("Access denied by Registration Server(s): %1.", nullptr, refusingServers.size())
                                .arg(refusingServers.join(QStringLiteral(", ")));
                else if (!unknownServers.isEmpty())
                    error = tr("Not authorized to contact Registration Server(s): %1.", nullptr, unknownServers.size())
                                .arg(unknownServers.join(QStringLiteral(", ")));
            }
        } else if (found == 0) {
            if (i == 0) {
                if (current.contains(QLatin1Char('@')))
                    appendAddressesInPhrase(current, phrases);
            } else {
                // An address that no user has: offered for an invitation by e-mail.
                addEndUser(result, CInviteMember(QString(), current, QString()));
            }
        }
    }
    return status;
}

// A refusal is noted and returns true so that the remaining servers are still asked; any other
// failure returns false and stops the lookup.
bool CRegLookupPhrase::addEndUsersFromServer(bool lookupByEmail, const QString &regServerName, const QString &phrase,
                                             QString &error, CInviteMemberList &result, QStringList &refusingServers)
{
    CRegistration registration(regServerName);
    CXMLReader reader;
    const int status = registration.search(lookupByEmail, phrase, false, &reader);
    if (status != 0) {
        ZQ_WARNING << "Lookup failed" << regServerName << status;
        if (status == CRegServerAccess::eAccessDenied) {
            refusingServers << regServerName;
            return true;
        }
        // Another server's status says nothing about this device's login
        // at home: it only becomes the error text.
        error = CRegServer::statusText(status, QString(), error);
        return false;
    }
    addEndUsers(regServerName, reader, result);
    return true;
}

// Counts the users the server named, including those already in the result, because the caller
// must tell "nobody found" from "nothing new".
int CRegLookupPhrase::addEndUsers(const QString &regServerName, CXMLReader &reader, CInviteMemberList &result)
{
    int count = 0;
    bool changed = false;
    const QDomNode list = reader.getNode(QStringLiteral("userlist"));
    for (QDomElement user = list.firstChildElement(); !user.isNull(); user = user.nextSiblingElement()) {
        ++count;
        const CInviteMember member(user.firstChildElement(QStringLiteral("username")).text(),
                                   user.firstChildElement(QStringLiteral("email")).text(), regServerName);
        // addEndUser has to stand on the left: with changed first, the short circuit would skip
        // the remaining users after the first change. The address book is then backed up once for
        // the whole answer.
        changed = addEndUser(result, member) || changed;
    }
    if (changed)
        userManager()->backupAddressBook();
    return count;
}

bool CRegLookupPhrase::lessThan(const CInviteMember &left, const CInviteMember &right)
{
    const int byEmail = left.getEmail().compare(right.getEmail(), Qt::CaseInsensitive);
    if (byEmail != 0)
        return byEmail < 0;
    return left.getRegName().compare(right.getRegName(), Qt::CaseInsensitive) < 0;
}

// The result tells whether the address book changed, not whether the member was inserted.
// upper_bound needs a list already sorted by lessThan, so entries must not be added to it in
// another order. A member without a registered name is an invitation by address and has nothing to
// update.
bool CRegLookupPhrase::addEndUser(CInviteMemberList &result, const CInviteMember &member)
{
    // A user that two servers (or one answer twice) name is offered once.
    if (!result.contains(member))
        result.insert(std::upper_bound(result.begin(), result.end(), member, lessThan), member);
    if (member.getRegName().isEmpty())
        return false;
    CUserManager *users = userManager();
    const CUserAddress known = users->findAddressByName(member.getRegName());
    // New users are not added to the address book here.
    if (known.getID() == 0)
        return false;
    // The e-mail comparison is case-sensitive, so a change in capitals alone still updates the
    // stored address.
    if (known.getRegEmail() == member.getEmail() && known.getRegServerName() == member.getRegServerName())
        return false;
    quint32 addressID = 0;
    bool changed = false;
    if (!users->addOrUpdateAddress(member.getRegName(), member.getRegServerName(), member.getEmail(),
                                   CUserManager::AddressMode(member.getAddressFlags()), addressID, changed, false)) {
        ZQ_CRITICAL << "Failed to update address book" << member.getRegName();
        return false;
    }
    return changed;
}

void CRegLookupPhrase::appendAddressesInPhrase(const QString &phrase, QStringList &phrases)
{
    const QStringList parts = phrase.split(QLatin1Char('@'));
    QString left = parts.first();
    for (int part = 1; part < parts.size(); ++part) {
        const QString &right = parts.at(part);
        int start = left.size();
        while (start > 0 && isLocalPartChar(left.at(start - 1)))
            --start;
        int end = 0;
        while (end < right.size() && isDomainChar(right.at(end)))
            ++end;
        const QString local = left.mid(start);
        const QString domain = right.left(end);
        if (!local.isEmpty() && !domain.isEmpty()) {
            const QString address = local + QLatin1Char('@') + domain;
            if (address.compare(phrase, Qt::CaseInsensitive) != 0 && !containsIgnoringCase(phrases, address))
                phrases << address;
        }
        // Only the text after the domain can start the next address, so "a@b@c" gives a@b and not
        // b@c as well.
        left = right.mid(end);
    }
}

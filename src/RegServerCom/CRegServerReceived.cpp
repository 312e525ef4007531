// The handling of received member messages: the armour is removed, the
// element list wrapped into a document and the kind dispatched to its
// handler. The message box does not say who sent a message, so every kind
// that changes Spaces or servers is checked against what this client knows
// of its sender first; a message that fails the check is logged and deleted.
// Decrypted documents are never logged, only their message id and length.

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "core/CCreateNewSpace.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CRightMap.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "core/CUserManager.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CTransferUrl.h"

namespace {

enum Kind {
    KindInvitation = 100,
    KindProtectedInvitation = 101,
    KindOwnInvitation = 102,
    KindDecline = 103,
    KindKick = 104,
    KindSpaceDeleted = 105,
    KindEmailChanged = 106,
    KindServerUrl = 107,
    KindServerAccess = 109,
    KindServerRevoked = 110,
};

const int MaxArmouredLength = 2 * CXMLReader::MaxSize + 200;

const QString BodyDeclaration = QStringLiteral("<?xml version=\"1.0\"?>");
const QString DocumentHead =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><document distributor=\"Wpj\" version=\"1.0\">");
const QString DocumentTail = QStringLiteral("</document>");

// The sender of a message about a Space: the device must be an active device
// of an active member of that Space with that name who holds the rights
// (or, when ownerSuffices, who owns the Space).
bool isEntitledSender(const CSpace &space, const QString &deviceGlobalID, const QString &userName, quint32 rights,
                      bool ownerSuffices)
{
    quint32 userID = 0;
    quint32 deviceID = 0;
    if (deviceGlobalID.isEmpty() || !space.findDeviceMember(deviceGlobalID, userID, deviceID))
        return false;
    const CSpaceUser *member = space.getUser(userID);
    if (!member || member->getUserStatus() != CSpaceUser::U_ACTIVE)
        return false;
    const CUserDevice *device = member->getDevice(deviceID);
    if (!device || device->getDeviceStatus() != CSpaceUser::U_ACTIVE)
        return false;
    if (userName.isEmpty() || member->getUserRegName().compare(userName, Qt::CaseInsensitive) != 0)
        return false;
    if (ownerSuffices && userID == space.getSpaceOwner())
        return true;
    return (member->getUserRights() & rights) == rights;
}

void notify(CNotificationEvent::NotificationEventType type, const QString &spaceName, const QString &userName,
           const QString &detail)
{
    CNotificationEvent event(type);
    event.setSpaceName(spaceName);
    event.setUserName(userName);
    event.setDetail(detail);
    sNotificationCenter()->addEvent(event);
}

// Why an offered server record cannot be stored; empty when it can.
QString serverRecordProblem(const CServer &server)
{
    if (!isGlobalIDName(QString::fromLatin1(server.getServerGlobalID())))
        return QStringLiteral("its global id is no global id");
    const CTransferUrl url = server.getServerURL();
    if (url.getType() == CTransferUrl::eInvalid || !url.isValid() || url.getHost().isEmpty())
        return QStringLiteral("its URL is no server address");
    const QString name = server.getServerName();
    if (name.trimmed().isEmpty() || name.size() > 255)
        return QStringLiteral("its name is empty or too long");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("its name holds control characters");
    }
    return QString();
}

// Scheme, host and port: what the log may show of a server URL.
QString origin(const CTransferUrl &url)
{
    return url.asString(CTransferUrl::eScheme | CTransferUrl::eHost | CTransferUrl::ePort);
}

} // namespace

bool CRegServerPollerTask::unwrapMessage(const QString &text, QString &document)
{
    QString body;
    if (!CRegServer::unarmourDocument(text, body))
        return false;
    // The body is read up to its first zero byte.
    const int zero = body.indexOf(QChar(0));
    if (zero >= 0)
        body.truncate(zero);
    body.remove(BodyDeclaration, Qt::CaseSensitive);
    document = DocumentHead + body + DocumentTail;
    return true;
}

bool CRegServerPollerTask::processRegServerMessage(int messageID, const QString &text, bool &newInvitation)
{
    // Any sender can post into the box: a message that cannot be read is
    // deleted, so it never holds the messages behind it.
    if (text.size() > MaxArmouredLength)
        return discardMessage(messageID, text.size(), QStringLiteral("text beyond the size of any document"));
    QString document;
    if (!unwrapMessage(text, document))
        return discardMessage(messageID, text.size(), QStringLiteral("not an armoured document"));
    // The reader applies the limits of outside XML before it parses.
    CXMLReader reader;
    if (!reader.loadInXMLByString(document))
        return discardMessage(messageID, document.size(), QStringLiteral("document refused by the XML reader"));
    const QString command = reader.getValue(QStringLiteral("Command"));
    bool numeric = false;
    int kind = command.isEmpty() ? 0 : command.toInt(&numeric);
    if (!numeric)
        kind = 0;

    switch (kind) {
    case KindOwnInvitation: {
        const QString keyText = reader.getValue(QStringLiteral("SpaceKey"));
        const QByteArray sealed = QByteArray::fromHex(keyText.toLatin1());
        if (sealed.isEmpty()) {
            ZQ_CRITICAL << "SpaceKey should not be empty!!!";
            return acknowledgeMessage(messageID);
        }
        CStaticKeyCrypter crypter(m_Owner->getSHA256PassWd());
        QByteArray key;
        if (m_Owner->getSHA256PassWd().isEmpty() || !crypter.decrypt(sealed, key)) {
            ZQ_CRITICAL << "Decryption of Storeforward invitation failed, because password does not match!";
            return acknowledgeMessage(messageID);
        }
        QString opened = document;
        opened.replace(QStringLiteral("<SpaceKey>%1</SpaceKey>").arg(keyText),
                       QStringLiteral("<SpaceKey>%1</SpaceKey>").arg(QString::fromLatin1(key).toHtmlEscaped()));
        opened.replace(QStringLiteral("<Command>%1</Command>").arg(KindOwnInvitation),
                       QStringLiteral("<Command>%1</Command>").arg(KindInvitation));
        if (!handleInvitationMessage(messageID, opened, KindInvitation, newInvitation))
            return false;
        break;
    }
    case KindInvitation:
    case KindProtectedInvitation:
        if (!handleInvitationMessage(messageID, document, kind, newInvitation))
            return false;
        break;
    case KindDecline:
        handleDeclineMessage(reader);
        break;
    case KindKick:
        if (!handleKickedMessage(document))
            return false;
        break;
    case KindSpaceDeleted:
        if (!handleDeleteMessage(reader))
            return false;
        break;
    case KindEmailChanged:
        if (!handleEmailChangedMessage(reader))
            return false;
        break;
    case KindServerUrl:
        handleServerUrlMessage(reader);
        break;
    case KindServerAccess:
        handleServerAccessMessage(reader);
        break;
    case KindServerRevoked:
        handleDepotRevokedMessage(reader);
        break;
    default:
        ZQ_CRITICAL << "Unhandled Invitation Type" << kind << messageID << "length" << document.size();
        break;
    }
    return acknowledgeMessage(messageID);
}

bool CRegServerPollerTask::discardMessage(int messageID, int length, const QString &reason)
{
    ZQ_CRITICAL << "Deleting unreadable message" << messageID << "length" << length << ":" << reason;
    notify(CNotificationEvent::NET_MessageUnreadable, QString(), QString(), reason);
    return acknowledgeMessage(messageID);
}

bool CRegServerPollerTask::handleInvitationMessage(int messageID, const QString &document, int kind,
                                                   bool &newInvitation)
{
    QSharedPointer<CInvitation> invitation(new CInvitation);
    if (!invitation->loadDocument(document))
        return true;
    const QString problem = invitation->fieldProblem();
    if (!problem.isEmpty()) {
        ZQ_WARNING << "Invitation" << messageID << "refused:" << problem;
        return true;
    }
    if (kind == KindInvitation && sSettings()->getBool(SettingID::AutoAcceptInvitation)) {
        invitation->setRowID(0);
        invitation->setServerMessageID(quint32(messageID));
        CSpaceEntryOptions options;
        options.joinMode = CSpace::JM_DownloadCurrentVersions;
        const CIniFileSettings *settingsFile = sSettings()->getSettingsFile();
        const CUserProfile profile =
            settingsFile && settingsFile->isOpen() ? settingsFile->getUserProfile() : CUserProfile();
        CCreateNewSpace join;
        if (join.acceptInvitation(profile, CPath(), false, invitation, options))
            return true;
        // Kept for the user to accept by hand rather than left in the box,
        // where it would hold every message behind it.
        ZQ_WARNING << "Failed to accept invitation automatically:" << join.getErrorMessage();
    }

    const QByteArray globalSpaceID = invitation->getGlobalSpaceID();
    quint32 existing = 0;
    if (spaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(globalSpaceID), existing)) {
        ZQ_WARNING << "Space already exists" << invitation->getSpaceName() << globalSpaceID;
        return true;
    }
    quint32 replacedID = 0;
    QSharedPointer<CInvitation> stored;
    if (m_Owner->findInvitationBySpace(globalSpaceID, stored)) {
        replacedID = stored->getRowID();
        CXMLReader reader;
        reader.loadInXMLByString(document);
        if (messageID >= 0 && quint32(messageID) == stored->getServerMessageID()
            && stored->getRegServerName() == reader.getValue(QStringLiteral("RegServerName")))
            return true;
    }
    // It holds the Space key and the credentials of the Space URL.
    QString sealed;
    if (!CInvitation::sealForStorage(m_Owner->getUserName(), document, sealed)) {
        ZQ_CRITICAL << "Failed to encrypt invitation" << messageID;
        return false;
    }
    newInvitation = true;
    quint32 newID = 0;
    CDBAPI api;
    if (!api.insertInvitation(replacedID, m_Owner->getRegistrationID(), quint32(messageID), sealed, newID))
        return false;
    invitation->setRowID(newID);
    invitation->setServerMessageID(quint32(messageID));
    invitation->setRead(false);
    // The replaced row is gone already; only the list entry is left.
    if (replacedID != 0)
        m_Owner->removeInvitation(replacedID);
    notify(CNotificationEvent::NET_InvitationReceived, invitation->getSpaceName(), invitation->getUserDisplayName(),
          QString());
    m_Owner->addInvitation(invitation);
    return true;
}

void CRegServerPollerTask::handleDeclineMessage(CXMLReader document)
{
    const QString globalSpaceID = document.getValue(QStringLiteral("GlobalSpaceID"));
    if (spaceManager()->getSpaceIDByGlobalID(globalSpaceID) > 0) {
        notify(CNotificationEvent::NET_InvitationDeclined, document.getValue(QStringLiteral("SpaceName")),
              userManager()->getDisplayName(document.getValue(QStringLiteral("UserName")), QString()), QString());
    } else {
        ZQ_WARNING << "got Decline for unknown Space" << globalSpaceID;
    }
}

bool CRegServerPollerTask::handleKickedMessage(const QString &document)
{
    CXMLReader reader;
    if (!reader.loadInXMLByString(document)) {
        ZQ_CRITICAL << "Failed to loadInXMLByString.";
        return true;
    }
    const QString device = reader.getValue(QStringLiteral("GlobalDeviceID"));
    const QString sender = reader.getValue(QStringLiteral("UserName"));
    const QString globalSpaceID = reader.getValue(QStringLiteral("GlobalSpaceID"));
    const QDateTime kickTime =
        CDBGlobal::msecsToDateTime(qint64(reader.getValue(QStringLiteral("KickTime")).toULongLong()));
    const QString kickUserName = reader.getValue(QStringLiteral("KickUserName"));
    const QString kickRegServerName = reader.getValue(QStringLiteral("KickRegServerName"));

    quint32 spaceID = 0;
    if (!spaceManager()->findSpaceIDByGlobalID(globalSpaceID, spaceID)) {
        ZQ_WARNING << "Kick message, space not found:" << globalSpaceID << kickUserName << device;
        return true;
    }
    quint32 targetID = 0;
    {
        const CSpaceHandle space(spaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space || !isEntitledSender(*space.data(), device, sender, CRightMap::eRemoveMembers, false)) {
            ZQ_WARNING << "Kick message from a sender without the right ignored:" << globalSpaceID << sender << device;
            return true;
        }
        const CSpaceUser *target = space->getUserByNameOrEmail(kickUserName, QString());
        targetID = target ? target->getID() : 0;
    }
    // A removal from before the member's last invitation or join is an old
    // message, replayed. Read once the Space is let go: the database lock
    // comes first.
    const QDateTime admitted = targetID != 0 ? CDBAPI().getMemberAdmissionTime(targetID) : QDateTime();
    if (admitted.isValid() && !(kickTime > admitted)) {
        ZQ_WARNING << "Kick message older than the member's last invitation or join ignored:" << globalSpaceID
                   << kickUserName << device;
        return true;
    }
    if (!userManager()->kickUser(spaceID, device, kickUserName, kickRegServerName, QString(), kickTime, false))
        ZQ_WARNING << "Kick message failed:" << globalSpaceID << kickUserName << kickRegServerName << device;
    return true;
}

bool CRegServerPollerTask::handleDeleteMessage(CXMLReader document)
{
    const QString device = document.getValue(QStringLiteral("GlobalDeviceID"));
    const QString sender = document.getValue(QStringLiteral("UserName"));
    const QString globalSpaceID = document.getValue(QStringLiteral("GlobalSpaceID"));
    quint32 spaceID = 0;
    if (!spaceManager()->findSpaceIDByGlobalID(globalSpaceID, spaceID)) {
        ZQ_WARNING << "Delete message, space not found:" << globalSpaceID << sender << device;
        return true;
    }
    const CSpaceHandle space(spaceManager()->getSpace(spaceID, 3, __FILE__, __LINE__));
    if (!space) {
        ZQ_CRITICAL << "Kick, but space does not exist?:" << spaceID << sender << device;
        return true;
    }
    if (device == space->getLocalDeviceGlobalID())
        return true;
    if (!isEntitledSender(*space.data(), device, sender, CRightMap::eAllRights, true)) {
        ZQ_WARNING << "Delete message from a sender without the right ignored:" << globalSpaceID << sender << device;
        return true;
    }
    const int phase = space->getPhase();
    if ((phase >= CSpace::P_INIT_JOIN && phase <= CSpace::P_DELETE_SERVER_DELINFS)
        || (phase >= CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS && phase <= CSpace::P_UNPURGING_SPACE_FROM_BACKUP)) {
        if (!space->setPhaseAndOptions(CSpace::P_SERVER_GONE, CSpace::PF_MoveFilesFromBackupInFS, true))
            return false;
        emit doSpaceDeletedOnServer(spaceID);
    } else if (phase != CSpace::P_SERVER_DELETED && phase != CSpace::P_SERVER_DELETED_DELINFS
               && phase != CSpace::P_SERVER_GONE && phase != CSpace::P_DELETED) {
        emit doSpaceDeletedOnServer(spaceID);
    }
    return true;
}

bool CRegServerPollerTask::handleEmailChangedMessage(CXMLReader document)
{
    QString userName = document.getValue(QStringLiteral("UserName"));
    const int separator = userName.lastIndexOf(QLatin1String("::"));
    if (separator >= 0)
        userName.truncate(separator);
    if (userName.compare(m_Owner->getUserName(), Qt::CaseInsensitive) != 0)
        return true;
    // The new address is read from the account, not taken from the message.
    const QString before = m_Owner->getCurrentUserEmail();
    if (!m_Owner->getRegistationInfo()) {
        ZQ_WARNING << "e-mail change announced, but the account information could not be read";
        return true;
    }
    const QString after = m_Owner->getCurrentUserEmail();
    if (after != before)
        emit doRegEmailChanged(after);
    return true;
}

bool CRegServerPollerTask::isServerMember(CXMLReader &document, const QByteArray &globalServerID)
{
    const QString sender = document.getValue(QStringLiteral("UserName"));
    const QString senderServer = document.getValue(QStringLiteral("RegServerName"));
    const QString globalSpaceID = document.getValue(QStringLiteral("GlobalSpaceID"));
    const QString device = document.getValue(QStringLiteral("GlobalDeviceID"));
    if (sender.isEmpty() || globalSpaceID.isEmpty() || device.isEmpty()) {
        ZQ_WARNING << "Server change without a sender ignored; the server's URL can be changed by hand:"
                   << globalServerID;
        return false;
    }
    quint32 spaceID = 0;
    if (!spaceManager()->findSpaceIDByGlobalID(globalSpaceID, spaceID)) {
        ZQ_WARNING << "Server change from a sender of an unknown Space ignored:" << globalServerID << globalSpaceID
                   << sender;
        return false;
    }
    const CSpaceHandle space(spaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
    bool entitled = space && space->getDepotGlobalID() == globalServerID
        && isEntitledSender(*space.data(), device, sender, 0, false);
    if (entitled && !senderServer.isEmpty()) {
        quint32 userID = 0;
        quint32 deviceID = 0;
        space->findDeviceMember(device, userID, deviceID);
        const CSpaceUser *member = space->getUser(userID);
        entitled = member && member->getRegServerName().compare(senderServer, Qt::CaseInsensitive) == 0;
    }
    if (!entitled)
        ZQ_WARNING << "Server change from a sender who is no member on that server ignored:" << globalServerID
                   << globalSpaceID << sender << device;
    return entitled;
}

void CRegServerPollerTask::handleServerUrlMessage(CXMLReader document)
{
    const QByteArray globalServerID = document.getValue(QStringLiteral("GlobalServerID")).toLatin1();
    const CTransferUrl url(document.getValue(QStringLiteral("ServerURL")));
    if (!isServerMember(document, globalServerID))
        return;
    QSharedPointer<CServer> server = spaceManager()->getServerByGlobalID(globalServerID);
    if (!server) {
        ZQ_WARNING << "Server change for an unknown server ignored:" << globalServerID;
        return;
    }
    const CTransferUrl current = server->getServerURL();
    const QString name = server->getServerName();
    server->unlock();
    server.clear();
    if (!url.isValid() || url.getType() != current.getType()) {
        ZQ_WARNING << "Server change to a URL of another kind ignored:" << name << origin(current) << origin(url);
        return;
    }
    if (current.getScheme() == QLatin1String("https") && url.getScheme() != QLatin1String("https")) {
        ZQ_WARNING << "Server change from https to http ignored:" << name << origin(current) << origin(url);
        return;
    }
    ZQ_WARNING << "Server" << name << "moves from" << origin(current) << "to" << origin(url);
    const QString globalID = QString::fromLatin1(globalServerID);
    if (spaceManager()->moveSpacesToServer(globalID, url) && spaceManager()->changeServerURL(globalID, url))
        spaceManager()->performBackup();
}

void CRegServerPollerTask::handleServerAccessMessage(CXMLReader document)
{
    const QString sender = document.getValue(QStringLiteral("UserName"));
    const QByteArray data = QByteArray::fromBase64(document.getValue(QStringLiteral("File")).toLatin1());
    if (data.isEmpty())
        return;
    CServer offered(0, false);
    if (!offered.readServerAccessBytes(data)) {
        ZQ_WARNING << "Server access message ignored, length" << data.size() << offered.getErrorMessage();
        return;
    }
    // Nothing about its sender can be checked: only a file made for this
    // user (not one under the fixed key material anyone has) and values fit
    // for a server record are taken.
    if (offered.getFlags() & CServer::IsCompanyServer) {
        ZQ_WARNING << "Server access message with a file not made for this user ignored, length" << data.size();
        return;
    }
    const QString problem = serverRecordProblem(offered);
    if (!problem.isEmpty()) {
        ZQ_WARNING << "Server access message ignored:" << problem;
        return;
    }
    if (QSharedPointer<CServer> existing = spaceManager()->getServerByGlobalID(offered.getServerGlobalID())) {
        existing->unlock();
        ZQ_WARNING << "Server access message for a server that exists ignored:" << offered.getServerGlobalID();
        return;
    }
    QString name;
    bool created = false;
    if (spaceManager()->importServerFromData(data, false, name, false, false, created) && created)
        notify(CNotificationEvent::NET_ServerAccessReceived, QString(),
              userManager()->getDisplayName(sender, QString()), name);
}

void CRegServerPollerTask::handleDepotRevokedMessage(CXMLReader document)
{
    const QString sender = document.getValue(QStringLiteral("UserName"));
    const QString depot = document.getValue(QStringLiteral("DepotID"));
    if (depot.isEmpty())
        return;
    bool ok = false;
    const quint32 repositoryID = depot.toUInt(&ok);
    if (!ok || repositoryID == 0)
        return;
    bool entitled = false;
    bool found = false;
    {
        CServerIterator servers = spaceManager()->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            if (server->getRepositoryID() == repositoryID) {
                found = true;
                entitled = !sender.isEmpty() && server->getOwnerName().compare(sender, Qt::CaseInsensitive) == 0;
            }
            server->unlock();
        }
    }
    if (!found)
        return;
    if (!entitled) {
        ZQ_WARNING << "Access revocation from a sender who does not own the server ignored:" << repositoryID << sender;
        return;
    }
    QString name;
    if (spaceManager()->deleteServerByRepositoryID(repositoryID, name))
        notify(CNotificationEvent::NET_ServerAccessRevoked, QString(), userManager()->getDisplayName(sender, QString()),
              name);
}

// The member message documents: flat element lists headed by Command,
// hex-armoured, with the secret fields of invitations encrypted.

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// These numbers go into the Command element that heads a body, so they are part of the message
// format; the numbers for invitations come from CInvitation.
const int RefusalCommand = 103;
const int KickCommand = 104;
const int SpaceDeletedCommand = 105;
const int EmailChangeCommand = 106;
const int ServerChangeCommand = 107;

// The line separator of the armour is these four characters, not CR LF.
const QString ArmourSeparator = QStringLiteral("\\r\\n");
// Used for writing and, escaped, in the pattern that reads documents back; a changed marker makes
// documents written with the old one unreadable.
const QString ArmourBegin = QStringLiteral("-----BEGIN INVITATION DOCUMENT-----");
const QString ArmourEnd = QStringLiteral("-----END INVITATION DOCUMENT-----");

// A body is bounded by the outside-XML size; its hex line by twice that.
const int MaxArmouredHexLength = 2 * CXMLReader::MaxSize;

// Writes one document body: elements one after another, no declaration,
// no root element, no white space between them.
class CDocumentBody
{
public:
    // Writes Command as the first element, ahead of whatever the builder adds.
    explicit CDocumentBody(int command) : m_Writer(&m_Body) { number("Command", command); }

    // The writer escapes markup characters in the value, so a Space name such as "A & B" needs no
    // preparation. Element names must be plain Latin-1 literals.
    void text(const char *element, const QString &value) { m_Writer.writeTextElement(QLatin1String(element), value); }
    void number(const char *element, qint64 value) { text(element, QString::number(value)); }
    void time(const char *element, const QDateTime &value) { number(element, CDBGlobal::dateTimeToMSecs(value)); }
    void bytes(const char *element, const QByteArray &value) { text(element, QString::fromLatin1(value)); }

    // Not writeEndDocument(), which would add a line break.
    QString finish() const { return m_Body; }

private:
    // Must be declared before m_Writer: members are built in this order, and the writer is given a
    // pointer to this string.
    QString m_Body;
    QXmlStreamWriter m_Writer;
};

// The Space's file count and the size of its current versions, as the
// Space keeps them once it is archived or deleted.
bool spaceFileCountAndSize(const CSpace &space, qint64 &count, qint64 &size)
{
    // In these two phases the numbers kept by the Space are used; in the others the database is
    // asked. If that query fails, count and size are left untouched.
    const CSpace::Phase phase = space.getPhase();
    if (phase == CSpace::P_ARCHIVED || phase == CSpace::P_DELETED) {
        count = space.getFileCount();
        size = space.getFileSystemSize();
        return true;
    }
    CDBAPI api;
    qint32 files = 0;
    qint64 onDisk = 0;
    qint64 current = 0;
    if (!api.getSpaceFileStatistics(space.getSpaceID(), &files, &onDisk, &current))
        return false;
    // Only the size of the current versions is passed on; the onDisk figure is required by the
    // call and dropped.
    count = files;
    size = current;
    return true;
}

} // namespace

// Everything an invitation document carries except its kind and its
// protected fields' encryption.
struct CRegServer::CInvitationFields
{
    QString userName;
    QString displayName;
    QString regServerName;
    QByteArray globalSpaceID;
    QString spaceName;
    QString originalName;
    QString comment;
    qint64 fileCount = 0;
    qint64 fileSystemSize = 0;
    QDateTime inviteTime;
    // Address, key and rights are held here in clear; buildInvitationDocument encrypts them on the
    // way into a document.
    QString spaceURL;
    QString spaceKey;
    QString spaceRights;
    qint64 versionCount = -1;
    QString ownerUserName;
    QString ownerRegServer;
    qint64 logPageSize = 0;
    QDateTime creationTime;
    QByteArray globalServerID;
    QString creatorUserName;
    QString creatorRegServer;
    qint64 serverFlags = 0;
};

// Writes the marker, a version line, an empty line, the body as hex of its UTF-8 bytes and the end
// marker: "<A>" becomes 3c413e. Hex is only an encoding, so secret fields must be encrypted before
// they come here.
void CRegServer::armourDocument(const QString &body, QString &text)
{
    text = ArmourBegin + ArmourSeparator + QStringLiteral("Version: 1.0") + ArmourSeparator + ArmourSeparator
        + QString::fromLatin1(body.toUtf8().toHex()) + ArmourSeparator + ArmourEnd + ArmourSeparator;
}

// The inverse of armourDocument. On refusal body is left unchanged, and the log shows just the
// length of the text.
bool CRegServer::unarmourDocument(const QString &text, QString &body)
{
    // Escaping matters most for the separator: unescaped, the pattern would read its four
    // characters as a real CR and LF and match no document. \A and \z demand that nothing stands
    // before or after, and the * lets an empty body through.
    static const QRegularExpression shape(
        QStringLiteral("\\A%1%2Version: \\d\\.\\d%2%2([0-9A-Fa-f]*)%2%3%2\\z")
            .arg(QRegularExpression::escape(ArmourBegin), QRegularExpression::escape(ArmourSeparator),
                 QRegularExpression::escape(ArmourEnd)));
    // Checked before the pattern runs over the text. Markers, version line and separators take 100
    // characters (35 + 33 + 12 + 5 times 4), so 200 leaves room beside the longest hex line.
    if (text.size() > MaxArmouredHexLength + 200) {
        ZQ_WARNING << "Member document refused: armoured text of" << text.size() << "characters";
        return false;
    }
    const QRegularExpressionMatch match = shape.match(text);
    // Two digits make a byte, so an odd count such as 3c4 is refused. The pattern has already
    // ruled out other characters, which fromHex() would skip silently.
    if (!match.hasMatch() || match.capturedLength(1) % 2 != 0) {
        ZQ_WARNING << "Member document refused: not an armoured document," << text.size() << "characters";
        return false;
    }
    body = QString::fromUtf8(QByteArray::fromHex(match.captured(1).toLatin1()));
    return true;
}

// Chooses one of three forms: encrypted with the SHA-256 of the login password, encrypted with the
// invitation password, or unchanged if neither applies. Encrypted values are written as hex, and
// field is set only on success.
bool CRegServer::encryptInvitationField(const QString &value, bool useLoginKey, const QString &password,
                                        QString &field) const
{
    QByteArray cipher;
    if (useLoginKey) {
        // The two ways exclude each other; a caller asking for the login key has to pass an empty
        // password.
        ZQ_ASSERT(password.isEmpty());
        CStaticKeyCrypter crypter(getSHA256PassWd());
        if (!crypter.encrypt(value.toUtf8(), cipher))
            return false;
    } else if (!password.isEmpty()) {
        CStaticPasswordCrypter crypter(password);
        if (!crypter.encrypt(value.toUtf8(), cipher))
            return false;
    } else {
        field = value;
        return true;
    }
    field = QString::fromLatin1(cipher.toHex());
    return true;
}

// Fills what follows from the login and the Space. Space name, comment, invite time, rights and
// file numbers are left to prepareInvitationMessages.
void CRegServer::collectInvitationFields(const CSpace &space, CInvitationFields &fields) const
{
    fields.userName = CLoginData::getUserName();
    fields.displayName = CLoginData::getDisplayName();
    fields.regServerName = CLoginData::getRegServerName();
    fields.globalSpaceID = space.getGlobalID();
    fields.originalName = space.getOriginalName();
    fields.spaceURL = space.getSpaceURL().asString(CTransferUrl::eAllParts);
    fields.spaceKey = space.getSpaceKeyText();
    fields.versionCount = space.getServerVersionCount();
    fields.logPageSize = space.getLogPageSize();
    fields.creationTime = space.getCreationTime();
    fields.globalServerID = space.getDepotGlobalID();
    // The step through quint32 keeps a set top bit from giving a negative number: 0x80000000 is
    // written as 2147483648.
    fields.serverFlags = qint64(quint32(space.getSpaceServerFlags()));

    // An owner who is not found is replaced by the user logged in; a missing creator leaves both
    // creator fields empty.
    const CSpaceUser *owner = space.getUser(space.getSpaceOwner());
    fields.ownerUserName = owner ? owner->getUserRegName() : fields.userName;
    fields.ownerRegServer = owner ? owner->getRegServerName() : fields.regServerName;
    if (const CSpaceUser *creator = space.getUser(space.getSpaceCreator())) {
        fields.creatorUserName = creator->getUserRegName();
        fields.creatorRegServer = creator->getRegServerName();
    }
}

bool CRegServer::buildInvitationDocument(int command, const CInvitationFields &fields, const QString &password,
                                         QString &text) const
{
    // The user's own copy has its key encrypted with the login password hash. With an invitation
    // password, address and rights use that password in both copies; without one they stay in
    // clear, as does the key in the invitee's copy.
    const bool ownCopy = command == CInvitation::InvitationForOwnDevices;
    QString url;
    QString key;
    QString rights;
    if (!encryptInvitationField(fields.spaceURL, false, password, url)
        || !encryptInvitationField(fields.spaceKey, ownCopy, ownCopy ? QString() : password, key)
        || !encryptInvitationField(fields.spaceRights, false, password, rights)) {
        ZQ_CRITICAL << "Unable to encrypt invitation field for space" << fields.globalSpaceID << "document"
                    << command;
        return false;
    }
    // Started after the three encryptions have succeeded, so a failure leaves text unchanged.
    CDocumentBody body(command);
    body.text("UserName", fields.userName);
    body.text("UserDisplayName", fields.displayName);
    body.text("RegServerName", fields.regServerName);
    body.bytes("GlobalSpaceID", fields.globalSpaceID);
    body.text("SpaceName", fields.spaceName);
    body.text("OriginalName", fields.originalName);
    body.text("Comment", fields.comment);
    body.number("FileCount", fields.fileCount);
    body.number("FileSystemSize", fields.fileSystemSize);
    body.time("InviteTime", fields.inviteTime);
    body.text("SpaceURL", url);
    body.text("SpaceKey", key);
    body.text("SpaceRights", rights);
    body.number("VersionCount", fields.versionCount);
    body.text("OwnerRegUserName", fields.ownerUserName);
    body.text("OwnerRegServerName", fields.ownerRegServer);
    body.number("LogPageSize", fields.logPageSize);
    body.time("CreationTime", fields.creationTime);
    body.bytes("GlobalServerID", fields.globalServerID);
    body.text("CreatorUserName", fields.creatorUserName);
    body.text("CreatorRegServer", fields.creatorRegServer);
    body.number("ServerFlags", fields.serverFlags);
    armourDocument(body.finish(), text);
    return true;
}

// Makes two documents from one set of fields, one for the invitee and one for the user's own
// devices, which therefore agree in time, rights and counts.
bool CRegServer::prepareInvitationMessages(quint32 spaceID, const QDateTime &inviteTime, const QString &password,
                                           const QString &comment, quint32 rights, bool hideLocalSpaceName,
                                           QString &inviteeText, QString &ownCopyText)
{
    CInvitationFields fields;
    {
        // The file numbers may need a database query, so they are gathered in a block of their
        // own, whose pointer is gone before the Space is fetched again below.
        const QSharedPointer<CSpace> unlocked = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (!unlocked) {
            ZQ_CRITICAL << "unable to get SpaceEntry for space" << spaceID;
            return false;
        }
        if (!spaceFileCountAndSize(*unlocked, fields.fileCount, fields.fileSystemSize)) {
            ZQ_WARNING << "Unable to get space summary" << spaceID;
            // Missing statistics do not stop an invitation: both numbers are sent as 0.
            fields.fileCount = 0;
            fields.fileSystemSize = 0;
        }
    }
    const CSpaceHandle space(spaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
    if (!space) {
        ZQ_CRITICAL << "unable to get SpaceEntry for space" << spaceID;
        return false;
    }
    collectInvitationFields(*space.data(), fields);
    // With the local name hidden, the invitee and the own copy both show the original name.
    fields.spaceName = hideLocalSpaceName ? fields.originalName : space->getName();
    fields.comment = comment;
    fields.inviteTime = inviteTime;
    fields.spaceRights = QString::number(rights);

    const int inviteeCommand =
        password.isEmpty() ? CInvitation::InvitationInClear : CInvitation::InvitationWithPassword;
    QString ownCopy;
    QString invitee;
    // Built into local strings first, so the outputs are set together or not at all.
    if (!buildInvitationDocument(CInvitation::InvitationForOwnDevices, fields, password, ownCopy)
        || !buildInvitationDocument(inviteeCommand, fields, password, invitee))
        return false;
    ownCopyText = ownCopy;
    inviteeText = invitee;
    return true;
}

void CRegServer::buildKickDocument(const QString &localDeviceGlobalID, const QByteArray &globalSpaceID,
                                   const QDateTime &kickTime, const QString &kickUserName,
                                   const QString &kickRegServerName, QString &text) const
{
    // UserName and RegServerName are those of the user logged in here; the Kick elements name the
    // member concerned.
    CDocumentBody body(KickCommand);
    body.text("GlobalDeviceID", localDeviceGlobalID);
    body.text("UserName", CLoginData::getUserName());
    body.text("RegServerName", CLoginData::getRegServerName());
    body.bytes("GlobalSpaceID", globalSpaceID);
    body.time("KickTime", kickTime);
    body.text("KickUserName", kickUserName);
    body.text("KickRegServerName", kickRegServerName);
    armourDocument(body.finish(), text);
}

void CRegServer::buildSpaceDeletedDocument(const QSharedPointer<CSpace> &space, QString &text) const
{
    // space is used without a check, so it must not be null.
    CDocumentBody body(SpaceDeletedCommand);
    body.text("GlobalDeviceID", space->getLocalDeviceGlobalID());
    body.text("UserName", CLoginData::getUserName());
    body.text("RegServerName", CLoginData::getRegServerName());
    body.bytes("GlobalSpaceID", space->getGlobalID());
    armourDocument(body.finish(), text);
}

void CRegServer::buildRefusalDocument(const QString &spaceName, const QByteArray &globalSpaceID, QString &text) const
{
    CDocumentBody body(RefusalCommand);
    body.text("UserName", CLoginData::getUserName());
    body.text("RegServerName", CLoginData::getRegServerName());
    body.bytes("GlobalSpaceID", globalSpaceID);
    body.text("SpaceName", spaceName);
    armourDocument(body.finish(), text);
}

void CRegServer::buildEmailChangeDocument(const QString &oldEmail, const QString &newEmail, QString &text) const
{
    // Carries both addresses, so a reader can match the old one before taking the new.
    CDocumentBody body(EmailChangeCommand);
    body.text("UserName", CLoginData::getUserName());
    body.text("RegServerName", CLoginData::getRegServerName());
    body.text("OldEmail", oldEmail);
    body.text("NewEmail", newEmail);
    armourDocument(body.finish(), text);
}

void CRegServer::buildServerChangeDocument(const QByteArray &globalServerID, const QString &serverURL,
                                           quint32 logPageSize, const QByteArray &globalSpaceID,
                                           const QString &localDeviceGlobalID, QString &text) const
{
    CDocumentBody body(ServerChangeCommand);
    body.bytes("GlobalServerID", globalServerID);
    body.text("ServerURL", serverURL);
    body.number("LogPageSize", logPageSize);
    // After the elements older readers know, which ignore these.
    body.text("UserName", CLoginData::getUserName());
    body.text("RegServerName", CLoginData::getRegServerName());
    body.bytes("GlobalSpaceID", globalSpaceID);
    body.text("GlobalDeviceID", localDeviceGlobalID);
    armourDocument(body.finish(), text);
}

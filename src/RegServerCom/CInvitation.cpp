/*
 * Reads an invitation document that another user sent, and converts such documents to and from
 * their stored form. The text openFromStorage returns is what loadDocument parses; fieldProblem
 * then judges the fields, and decryptWithPassword opens those of a 101 document. As fieldProblem
 * passes over the key and URL while they are closed, it has to be asked again once the password
 * has opened them. The getters search the parsed document at each call, so they need a successful
 * loadDocument first.
 */
#include "RegServerCom/CInvitation.h"

#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBGlobal.h"
#include "misc/GlobalIDName.h"
#include "transfer/CTransferUrl.h"
#include "threading/logging/CLogStream.h"

namespace {

bool isHexText(const QByteArray &text)
{
    // Checked before decoding because QByteArray::fromHex skips characters that are not hex
    // instead of failing. Two digits make one byte, so an odd length is refused, as is an empty
    // text.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// One protected field: hex text of the password crypter's AES message.
bool openField(CStaticPasswordCrypter &crypter, const QString &field, QString &value)
{
    // A character outside Latin-1 does not survive as a hex digit, so isHexText refuses the field.
    const QByteArray hex = field.toLatin1();
    if (!isHexText(hex))
        return false;
    QByteArray plain;
    if (!crypter.decrypt(QByteArray::fromHex(hex), plain))
        return false;
    value = QString::fromUtf8(plain);
    return true;
}

// The key lengths of the Space cipher (AES-128, -192, -256).
bool isSpaceKeyLength(int length)
{
    return length == 16 || length == 24 || length == 32;
}

} // namespace

CInvitation::CInvitation() = default;

CInvitation::~CInvitation() = default;

bool CInvitation::loadDocument(const QString &xml)
{
    // The reader checks the outside-XML limits and logs a refusal without
    // the text.
    if (!m_Document.loadInUnencryptedXMLByString(xml))
        return false;
    QString command;
    if (!m_Document.getValue(QStringLiteral("Command"), command)) {
        ZQ_WARNING << "Invitation document without" << "Command";
        return false;
    }
    // A text that is no number also gives 0, which is none of the invitation kinds.
    Command = command.isEmpty() ? 0 : command.toInt();
    struct Field
    {
        const char *name;
        QString *member;
    };
    // The values go straight into the members, so after a false return Command and the earlier
    // fields may already come from the new document.
    const Field fields[] = { { "SpaceURL", &SpaceURL }, { "SpaceKey", &SpaceKey }, { "SpaceRights", &SpaceRights } };
    for (const Field &field : fields) {
        if (!m_Document.getValue(QLatin1String(field.name), *field.member)) {
            ZQ_WARNING << "Invitation document without" << field.name;
            return false;
        }
    }
    return true;
}

bool CInvitation::sealForStorage(const QString &userName, const QString &document, QString &stored)
{
    CUserDataCrypter crypter(userName);
    QByteArray cipher;
    // An empty cipher counts as a failure, so a true result never hands out an empty stored text.
    if (!crypter.encrypt(document.toUtf8(), cipher) || cipher.isEmpty())
        return false;
    stored = QString::fromLatin1(cipher.toBase64());
    return true;
}

bool CInvitation::openFromStorage(const QString &userName, const QString &stored, QString &document, bool &clear)
{
    // The Base64 alphabet has no '<', so a leading one can only be markup. Trimming serves this
    // test alone; the document is handed back with its white space.
    clear = stored.trimmed().startsWith(QLatin1Char('<'));
    if (clear) {
        document = stored;
        return true;
    }
    const auto cipher = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    CUserDataCrypter crypter(userName);
    QByteArray plain;
    // The decoding result is tested first, so the crypter only sees bytes from well-formed,
    // non-empty Base64. On failure document stays unchanged, but clear has been set to false.
    if (!cipher || cipher.decoded.isEmpty() || !crypter.decrypt(cipher.decoded, plain) || plain.isEmpty())
        return false;
    document = QString::fromUtf8(plain);
    return true;
}

QString CInvitation::fieldProblem(bool requireSupportedType) const
{
    if (!isGlobalIDName(text(QStringLiteral("GlobalSpaceID"))))
        return QStringLiteral("GlobalSpaceID is no global id");
    // The server id is optional: a missing or empty element passes, while one with text must have
    // the right form.
    const QString serverID = text(QStringLiteral("GlobalServerID"));
    if (!serverID.isEmpty() && !isGlobalIDName(serverID))
        return QStringLiteral("GlobalServerID is no global id");
    // The key and URL of a 101 document are still hex cipher text here, so neither the Base64 nor
    // the address test could pass.
    if (Command == InvitationWithPassword)
        return QString();
    const auto key = QByteArray::fromBase64Encoding(SpaceKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The length counts decoded bytes: 24 Base64 characters ending in "==" give 16 bytes and pass,
    // 24 without padding give 18 and fail.
    if (!key || !isSpaceKeyLength(key.decoded.size()))
        return QStringLiteral("SpaceKey is no key");
    const CTransferUrl url(SpaceURL);
    if ((requireSupportedType && url.getType() == CTransferUrl::eInvalid) || !url.isValid() || url.getHost().isEmpty())
        return QStringLiteral("SpaceURL is no server address");
    return QString();
}

bool CInvitation::decryptWithPassword(const QString &password)
{
    if (Command != InvitationWithPassword)
        return true;
    CStaticPasswordCrypter crypter(password);
    QString url;
    QString key;
    QString rights;
    // All three open into locals first, so a wrong password at the last field leaves the members
    // as they were. The new Command also makes a second call return at once instead of decrypting
    // clear text. m_Document keeps the closed values, so these fields must be taken from the
    // members.
    if (!openField(crypter, SpaceURL, url) || !openField(crypter, SpaceKey, key)
        || !openField(crypter, SpaceRights, rights))
        return false;
    Command = InvitationInClear;
    SpaceURL = url;
    SpaceKey = key;
    SpaceRights = rights;
    return true;
}

QString CInvitation::text(const QString &element) const
{
    QString value;
    // A missing element and an empty one look the same to the callers, and the number getters turn
    // both into 0 unless they test for it.
    return m_Document.getValue(element, value) ? value : QString();
}

QString CInvitation::getSpaceName() const
{
    return text(QStringLiteral("SpaceName"));
}

QByteArray CInvitation::getGlobalSpaceID() const
{
    return text(QStringLiteral("GlobalSpaceID")).toUpper().toLatin1();
}

QString CInvitation::getUserName() const
{
    return text(QStringLiteral("UserName"));
}

QString CInvitation::getUserDisplayName() const
{
    const QString name = text(QStringLiteral("UserDisplayName"));
    return name.isEmpty() ? getUserName() : name;
}

QString CInvitation::getRegServerName() const
{
    return text(QStringLiteral("RegServerName"));
}

QDateTime CInvitation::getInviteTime() const
{
    const quint64 msecs = text(QStringLiteral("InviteTime")).toULongLong();
    return CDBGlobal::msecsToDateTime(qint64(msecs)).toLocalTime();
}

QString CInvitation::getComment() const
{
    return text(QStringLiteral("Comment"));
}

qint64 CInvitation::getFileCount() const
{
    return text(QStringLiteral("FileCount")).toLongLong();
}

qint64 CInvitation::getFileSystemSize() const
{
    return text(QStringLiteral("FileSystemSize")).toLongLong();
}

quint32 CInvitation::getLogPageSize() const
{
    const QString value = text(QStringLiteral("LogPageSize"));
    // Only a missing or empty element gets the default; a text that is no number gives 0.
    return value.isEmpty() ? DefaultLogPageSize : value.toUInt();
}

quint32 CInvitation::getServerFlags() const
{
    return text(QStringLiteral("ServerFlags")).toUInt();
}

QDateTime CInvitation::getCreationTime() const
{
    return CDBGlobal::msecsToDateTime(text(QStringLiteral("CreationTime")).toLongLong());
}

quint32 CInvitation::getVersionCount() const
{
    const QString value = text(QStringLiteral("VersionCount"));
    if (value.isEmpty())
        return quint32(-1);
    // Senders write a Space's unlimited count as "-1".
    bool isUnsigned = false;
    // "12" parses as unsigned and gives 12. "-1" fails there, is read as a signed number and
    // becomes 4294967295, the same value a missing element gives.
    const quint32 count = value.toUInt(&isUnsigned);
    return isUnsigned ? count : quint32(value.toInt());
}

QString CInvitation::getOriginalName() const
{
    return text(QStringLiteral("OriginalName"));
}

QByteArray CInvitation::getGlobalServerID() const
{
    // Keeps the sender's letter case, unlike getGlobalSpaceID, so a comparison has to allow for
    // that.
    return text(QStringLiteral("GlobalServerID")).toLatin1();
}

QString CInvitation::getCreatorUserName() const
{
    return text(QStringLiteral("CreatorUserName"));
}

QString CInvitation::getCreatorRegServer() const
{
    return text(QStringLiteral("CreatorRegServer"));
}

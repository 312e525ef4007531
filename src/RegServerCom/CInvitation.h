#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "cryptography/CEncryptedXMLReader.h"
#include "kernel/CKernel.h"

// A received invitation into a Space (member documents 100, 101 and 102),
// its element list wrapped into a root element. Command and the three
// protected fields are held as members, which opening a password-protected
// invitation replaces; every other field is read from the document when
// asked. Every value comes from another user: names are checked before they
// become paths, and the document is never logged.
class CInvitation : public CKernel
{
public:
    // The document kinds of invitations.
    static constexpr int InvitationInClear = 100;
    static constexpr int InvitationWithPassword = 101;
    static constexpr int InvitationForOwnDevices = 102;

    static constexpr quint32 DefaultLogPageSize = 2000;

    CInvitation();
    virtual ~CInvitation();

    // Parses the document (refused beyond the outside-XML limits) and reads
    // Command and the protected fields; false when it is no XML or lacks
    // one of them. An empty Command reads as 0.
    bool loadDocument(const QString &xml);
    // Opens the protected fields of a 101 document, which then becomes a
    // 100 document; any other kind is left as it is. False, with every
    // field unchanged, when a field does not open with the password.
    bool decryptWithPassword(const QString &password);

    // The document as tbl_invitation keeps it: encrypted for the login's
    // user (Base64 text of the cipher). False when the crypter fails.
    static bool sealForStorage(const QString &userName, const QString &document, QString &stored);
    // The document of a stored text; clear is set for a row written before
    // invitations were stored encrypted (it starts with the markup).
    static bool openFromStorage(const QString &userName, const QString &stored, QString &document, bool &clear);

    // Why the fields another user sent cannot make a Space; empty when they
    // can. Global ids must have the global-id form; the Space key and URL,
    // once open (not in a 101 document), must be a Base64 key of a length
    // the cipher takes and a URL with a host, of a supported type unless
    // the caller reports an unsupported one itself.
    QString fieldProblem(bool requireSupportedType = true) const;

    quint32 getRowID() const { return m_RowID; }
    void setRowID(quint32 rowID) { m_RowID = rowID; }
    quint32 getServerMessageID() const { return m_ServerMessageID; }
    void setServerMessageID(quint32 messageID) { m_ServerMessageID = messageID; }
    bool isRead() const { return m_Read; }
    void setRead(bool read) { m_Read = read; }

    QString getSpaceURL() const { return SpaceURL; }
    QString getSpaceName() const;
    // In upper case, the form this client stores global ids in.
    QByteArray getGlobalSpaceID() const;
    // The inviting user.
    QString getUserName() const;
    // The inviting user's display name; the user name when it has none.
    QString getUserDisplayName() const;
    // The inviting user's registration server.
    QString getRegServerName() const;
    // Local time; null when the document has none.
    QDateTime getInviteTime() const;
    QString getComment() const;
    qint64 getFileCount() const;
    qint64 getFileSystemSize() const;
    quint32 getLogPageSize() const;
    quint32 getServerFlags() const;
    // UTC; null when the document has none.
    QDateTime getCreationTime() const;
    // All bits set when the document has none.
    quint32 getVersionCount() const;
    QString getOriginalName() const;
    QByteArray getGlobalServerID() const;
    QString getCreatorUserName() const;
    QString getCreatorRegServer() const;

    // Read from the document, replaced by decryptWithPassword. Never logged.
    qint32 Command = 0;
    QString SpaceURL;
    QString SpaceKey;
    QString SpaceRights;

private:
    // The text of the first element of that name; empty when it is missing.
    QString text(const QString &element) const;

    quint32 m_RowID = 0;
    quint32 m_ServerMessageID = 0;
    // The reader's lookups are not const.
    mutable CEncryptedXMLReader m_Document;
    bool m_Read = false;
};

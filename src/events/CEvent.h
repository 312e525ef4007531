#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "events/CCreateDirectoryEvent.h"
#include "events/CCreateFileVersionEvent.h"
#include "events/CDeleteDirectoryEvent.h"
#include "events/CDeleteFileVersionEvent.h"
#include "events/CEventAttribute.h"
#include "events/CEventHeader.h"
#include "events/CEventType.h"
#include "events/CExportFileVersionEvent.h"
#include "events/CFSFileCreatedEvent.h"
#include "events/CFSFileDeletedEvent.h"
#include "events/CFSFileModifiedEvent.h"
#include "events/CFSFileMovedEvent.h"
#include "events/CImportFileVersionEvent.h"
#include "events/CInviteUserEvent.h"
#include "events/CJoinSpaceEvent.h"
#include "events/CKickUserEvent.h"
#include "events/CLeaveSpaceEvent.h"
#include "events/CMetaData.h"
#include "events/CMoveDirectoryEvent.h"
#include "events/CMoveFileEvent.h"
#include "events/CPurgeDirectoryEvent.h"
#include "events/CPurgeFileEvent.h"
#include "events/CSetCommentDataEvent.h"
#include "events/CSetCurrentFileVersionEvent.h"
#include "events/CSetFileDataEvent.h"
#include "events/CSetPublishDataEvent.h"
#include "events/CSetUserDataEvent.h"
#include "events/CSetVersionDataEvent.h"
#include "events/CUnPurgeDirectoryEvent.h"
#include "events/CUnPurgeFileVersionEvent.h"
#include "events/CValueList.h"
#include "events/CValueStore.h"

// One change of a Space: its type, creator and time stamp, and a map from
// attribute key to value, with the compact binary form in which it is stored
// in the event tables and sent (encrypted) to the other members.
//
// The binary form comes in three variants: the server form (without the
// device-local keys), the database form (everything) and the identity form
// (without the time stamp and the attributes that differ between otherwise
// equal events), whose MD5 identifies equal events.
//
// The reader takes bytes from other members: it never trusts a length or a
// count beyond the bytes left, and classifies what it cannot use through the
// type it leaves behind (ET_EndOfStream, ET_Ignore, ET_Upgrade, ET_Corrupted).
class CEvent : public CValueStore<CEventAttribute::AttributeKey>, public CEventAttribute, public CEventType
{
    // Its own meta-object settles which of the two enumeration holders'
    // gadget markers the meta-type system sees.
    Q_GADGET

public:
    // A record of the type; ET_EndOfStream for a record that load fills later.
    explicit CEvent(EventType type = ET_EndOfStream);
    CEvent(const CEvent &other);
    CEvent &operator=(const CEvent &other);
    ~CEvent() override;

    bool isValidValue(AttributeKey key, int variantType) const override;

    EventType getEventType() const { return m_EventType; }
    static bool isGlobalEventType(quint32 type) { return type > ET_GlobalBegin && type < ET_GlobalEnd; }
    static bool isLocalEventType(quint32 type) { return type > ET_LocalBegin && type < ET_LocalEnd; }
    bool isValid() const { return isGlobalEventType(m_EventType) || isLocalEventType(m_EventType); }

    // The cached date-time, rebuilt from the stored milliseconds when null.
    QDateTime getTimeStamp() const;

    // Typed access; a getter gives the empty value of its type when the key
    // is absent, a setter stores nothing when its value class does not fit
    // the key.
    bool getBool(AttributeKey key) const;
    uint getUInt(AttributeKey key) const;
    quint64 getUInt64(AttributeKey key) const;
    double getDouble(AttributeKey key) const;
    QByteArray getByteArray(AttributeKey key) const;
    QString getString(AttributeKey key) const;
    QDateTime getDateTime(AttributeKey key) const;
    CValueList getValueList(AttributeKey key) const;
    QStringList getEmailUsers() const;
    QList<uint> getConflictedVersionNos() const;
    QList<QByteArray> getConflictedVersionGlobalIDs() const;
    CMetaData getUserMetaData() const;

    void setBool(AttributeKey key, bool value);
    void setUInt(AttributeKey key, uint value);
    void setUInt64(AttributeKey key, quint64 value);
    void setDouble(AttributeKey key, double value);
    void setDateTime(AttributeKey key, const QDateTime &value);
    void setByteArray(AttributeKey key, const QByteArray &value);
    void setString(AttributeKey key, const QString &value);
    void setStringList(AttributeKey key, const QStringList &value);
    void setUIntList(AttributeKey key, const QList<uint> &value);
    void setUIntList(AttributeKey key, const CValueList &value);
    void setByteArrayList(AttributeKey key, const QList<QByteArray> &value);
    void setByteArrayList(AttributeKey key, const CValueList &value);
    void setMetaData(AttributeKey key, const CMetaData &value);

    // Writes one record; false (and a partial record) on failure.
    bool store(QDataStream &stream, bool skipLocalKeys, bool identityForm);
    bool storeAttribute(QDataStream &stream, AttributeType declaredType, const QVariant &value);
    // Reads one record; the outcome is the type left behind.
    EventType load(QDataStream &stream);
    QVariant loadAttribute(QDataStream &stream, AttributeType tag);

    // The forms; each is empty when the record cannot be written. The server
    // form exists for the global types only.
    QByteArray toServerBinary();
    QByteArray toBinary();
    QByteArray toIdentityBinary();
    QByteArray identityMD5();
    QByteArray toBinaryWithIdentity(QByteArray &md5);

    // load, then isValid: one record of a stream, or one whole byte array.
    bool readFrom(QDataStream &stream);
    bool fromBinary(const QByteArray &data);

    QString toString() const;

    CEventHeader header;
    CJoinSpaceEvent joinSpaceEvent;
    CLeaveSpaceEvent leaveSpaceEvent;
    CKickUserEvent kickUserEvent;
    CInviteUserEvent inviteUserEvent;
    CSetUserDataEvent setUserDataEvent;
    CCreateFileVersionEvent createFileVersionEvent;
    CMoveFileEvent moveFileEvent;
    CDeleteFileVersionEvent deleteFileVersionEvent;
    CSetCurrentFileVersionEvent setCurrentFileVersionEvent;
    CSetFileDataEvent setFileDataEvent;
    CSetVersionDataEvent setVersionDataEvent;
    CSetPublishDataEvent setPublishDataEvent;
    CSetCommentDataEvent setCommentDataEvent;
    CPurgeFileEvent purgeFileEvent;
    CUnPurgeFileVersionEvent unPurgeFileVersionEvent;
    CCreateDirectoryEvent createDirectoryEvent;
    CMoveDirectoryEvent moveDirectoryEvent;
    CDeleteDirectoryEvent deleteDirectoryEvent;
    CPurgeDirectoryEvent purgeDirectoryEvent;
    CUnPurgeDirectoryEvent unPurgeDirectoryEvent;
    CImportFileVersionEvent importFileVersionEvent;
    CExportFileVersionEvent exportFileVersionEvent;
    CFSFileCreatedEvent fsFileCreatedEvent;
    CFSFileModifiedEvent fsFileModifiedEvent;
    CFSFileMovedEvent fsFileMovedEvent;
    CFSFileDeletedEvent fsFileDeletedEvent;

private:
    friend class CEventHeader;

    // Writes the record into a new byte array; empty on failure.
    QByteArray writeForm(bool skipLocalKeys, bool identityForm);
    bool storeValue(QDataStream &stream, AttributeType type, const QVariant &value, bool nested);
    QVariant loadValue(QDataStream &stream, AttributeType tag, int depth);
    void setLoadedValue(AttributeKey key, AttributeType tag, const QVariant &value);
    // Whether a value class fits the key; list classes only fit list keys.
    bool fits(AttributeKey key, int variantType, bool list) const;

    bool store1(QDataStream &stream, quint8 byte);
    bool storeData(QDataStream &stream, const char *data, int length);
    template <typename T>
    bool storeLittleEndian(QDataStream &stream, T value);
    bool storeDouble(QDataStream &stream, double value);
    bool storeSized(QDataStream &stream, AttributeType firstTag, const QByteArray &bytes);

    bool load1(QDataStream &stream, quint8 &byte);
    bool loadData(QDataStream &stream, char *data, int length);
    template <typename T>
    bool loadLittleEndian(QDataStream &stream, T &value);
    bool loadDouble(QDataStream &stream, double &value);
    // A 1-, 2- or 4-byte length, then that many bytes.
    bool loadBytes(QDataStream &stream, int lengthSize, QByteArray &bytes);
    // A count whose items take at least itemSize bytes each.
    bool loadCount(QDataStream &stream, int itemSize, quint32 &count);
    qint64 bytesLeft(QDataStream &stream) const;
    EventType fail(EventType outcome);

    EventType m_EventType;
    mutable QDateTime m_TimeStamp;
    double m_TimeStampDouble = 0.0;
    QByteArray m_UserGlobalID;
    QString m_UserName;
    bool m_Error = false;
};

Q_DECLARE_METATYPE(CEvent)

QDebug operator<<(QDebug debug, const CEvent &event);

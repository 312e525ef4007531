#include "events/CEvent.h"

#include "events/EventAttributeTypes.h"
#include "events/EventTexts.h"
#include "events/EventTime.h"
#include "events/VariantDebug.h"

#define ZQ_EVENT_VIEWS(event)                                                                  \
    header(event), joinSpaceEvent(event), leaveSpaceEvent(event), kickUserEvent(event),        \
        inviteUserEvent(event), setUserDataEvent(event), createFileVersionEvent(event),        \
        moveFileEvent(event), deleteFileVersionEvent(event), setCurrentFileVersionEvent(event), \
        setFileDataEvent(event), setVersionDataEvent(event), setPublishDataEvent(event),       \
        setCommentDataEvent(event), purgeFileEvent(event), unPurgeFileVersionEvent(event),     \
        createDirectoryEvent(event), moveDirectoryEvent(event), deleteDirectoryEvent(event),   \
        purgeDirectoryEvent(event), unPurgeDirectoryEvent(event), importFileVersionEvent(event), \
        exportFileVersionEvent(event), fsFileCreatedEvent(event), fsFileModifiedEvent(event),  \
        fsFileMovedEvent(event), fsFileDeletedEvent(event)

CEvent::CEvent(EventType type) : ZQ_EVENT_VIEWS(this), m_EventType(type)
{
}

// The views stay bound to this record; only the data is copied.
CEvent::CEvent(const CEvent &other)
    : CValueStore<AttributeKey>(other),
      CEventAttribute(),
      CEventType(),
      ZQ_EVENT_VIEWS(this),
      m_EventType(other.m_EventType),
      m_TimeStamp(other.m_TimeStamp),
      m_TimeStampDouble(other.m_TimeStampDouble),
      m_UserGlobalID(other.m_UserGlobalID),
      m_UserName(other.m_UserName),
      m_Error(other.m_Error)
{
}

CEvent &CEvent::operator=(const CEvent &other)
{
    if (this == &other)
        return *this;
    CValueStore<AttributeKey>::operator=(other);
    m_EventType = other.m_EventType;
    m_TimeStamp = other.m_TimeStamp;
    m_TimeStampDouble = other.m_TimeStampDouble;
    m_UserGlobalID = other.m_UserGlobalID;
    m_UserName = other.m_UserName;
    m_Error = other.m_Error;
    return *this;
}

CEvent::~CEvent() = default;

bool CEvent::isValidValue(AttributeKey key, int variantType) const
{
    return isValueTypeOfKey(key, variantType);
}

bool CEvent::fits(AttributeKey key, int variantType, bool list) const
{
    if (!isValidValue(key, variantType))
        return false;
    const AttributeType declared = attributeTypeOfKey(key);
    const bool listKey = declared == AT_UInt4_List || declared == AT_ByteArray_List;
    return list == listKey;
}

QDateTime CEvent::getTimeStamp() const
{
    if (m_TimeStamp.isNull())
        m_TimeStamp = eventMsecsToDateTime(m_TimeStampDouble);
    return m_TimeStamp;
}

bool CEvent::getBool(AttributeKey key) const
{
    return value(key).toBool();
}

uint CEvent::getUInt(AttributeKey key) const
{
    return value(key).toUInt();
}

quint64 CEvent::getUInt64(AttributeKey key) const
{
    return value(key).toULongLong();
}

double CEvent::getDouble(AttributeKey key) const
{
    return value(key).toDouble();
}

QByteArray CEvent::getByteArray(AttributeKey key) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toByteArray() : QByteArray("");
}

QString CEvent::getString(AttributeKey key) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toString() : QString::fromLatin1("", 0);
}

QDateTime CEvent::getDateTime(AttributeKey key) const
{
    return value(key).toDateTime();
}

CValueList CEvent::getValueList(AttributeKey key) const
{
    return value(key).value<CValueList>();
}

QStringList CEvent::getEmailUsers() const
{
    return value(AK_EmailUsers).toStringList();
}

QList<uint> CEvent::getConflictedVersionNos() const
{
    QList<uint> numbers;
    for (const QVariant &item : getValueList(AK_ConflictedVersionNos))
        numbers << item.toUInt();
    return numbers;
}

QList<QByteArray> CEvent::getConflictedVersionGlobalIDs() const
{
    QList<QByteArray> ids;
    for (const QVariant &item : getValueList(AK_ConflictedVersionGlobalIDs))
        ids << item.toByteArray();
    return ids;
}

CMetaData CEvent::getUserMetaData() const
{
    return value(AK_UserMetaData).value<CMetaData>();
}

void CEvent::setBool(AttributeKey key, bool value)
{
    if (fits(key, QVariant::Bool, false))
        setValue(key, value);
}

void CEvent::setUInt(AttributeKey key, uint value)
{
    if (fits(key, QVariant::UInt, false))
        setValue(key, value);
}

void CEvent::setUInt64(AttributeKey key, quint64 value)
{
    if (fits(key, QVariant::ULongLong, false))
        setValue(key, value);
}

void CEvent::setDouble(AttributeKey key, double value)
{
    if (fits(key, QVariant::Double, false))
        setValue(key, value);
}

void CEvent::setDateTime(AttributeKey key, const QDateTime &value)
{
    if (fits(key, QVariant::DateTime, false))
        setValue(key, value);
}

void CEvent::setByteArray(AttributeKey key, const QByteArray &value)
{
    if (fits(key, QVariant::ByteArray, false))
        setValue(key, value);
}

void CEvent::setString(AttributeKey key, const QString &value)
{
    if (fits(key, QVariant::String, false))
        setValue(key, value);
}

void CEvent::setStringList(AttributeKey key, const QStringList &value)
{
    if (fits(key, QVariant::StringList, false))
        setValue(key, value);
}

void CEvent::setUIntList(AttributeKey key, const QList<uint> &value)
{
    CValueList list;
    for (uint number : value)
        list << number;
    setUIntList(key, list);
}

void CEvent::setUIntList(AttributeKey key, const CValueList &value)
{
    if (fits(key, QVariant::UInt, true))
        setValue(key, QVariant::fromValue(value));
}

void CEvent::setByteArrayList(AttributeKey key, const QList<QByteArray> &value)
{
    CValueList list;
    for (const QByteArray &bytes : value)
        list << bytes;
    setByteArrayList(key, list);
}

void CEvent::setByteArrayList(AttributeKey key, const CValueList &value)
{
    if (fits(key, QVariant::ByteArray, true))
        setValue(key, QVariant::fromValue(value));
}

void CEvent::setMetaData(AttributeKey key, const CMetaData &value)
{
    if (fits(key, qMetaTypeId<CMetaData>(), false))
        setValue(key, QVariant::fromValue(value));
}

namespace {

const char *const TimeFormat = "dd.MM.yyyy hh:mm:ss:zzz";

QString attributeValueText(int key, const QVariant &value)
{
    if (key == CEvent::AK_FileFingerPrint)
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    // Comments are the members' own words: the log keeps only their length.
    if (key == CEvent::AK_Comment)
        return QStringLiteral("<%1 characters>").arg(value.toString().size());
    if (value.userType() == QMetaType::QDateTime)
        return value.toDateTime().toString(QLatin1String(TimeFormat));
    return variantToDebugString(value);
}

} // namespace

QString CEvent::toString() const
{
    QString text = QStringLiteral("[%1] TimeStamp=%2 UserGlobalID=%3 UserName=%4")
                       .arg(eventTypeToString(m_EventType),
                            getTimeStamp().toString(QLatin1String(TimeFormat)),
                            QString::fromLatin1(m_UserGlobalID), m_UserName);
    text += QStringLiteral(" EventID=%1 HistoryID=%2 Origin:%3 EventGroupGlobalID=%4 LogPosition=%5")
                .arg(getUInt(AK_EventID))
                .arg(getUInt(AK_HistoryID))
                .arg(eventOriginToString(getUInt(AK_EventOrigin)),
                     QString::fromLatin1(getByteArray(AK_EventGroupGlobalID)),
                     QString::fromLatin1(getByteArray(AK_LogPosition)));
    for (auto it = constBegin(); it != constEnd(); ++it)
        text += QStringLiteral(" [%1]=%2").arg(attributeKeyToString(quint32(it.key())), attributeValueText(it.key(), it.value()));
    return text;
}

QDebug operator<<(QDebug debug, const CEvent &event)
{
    return writeDebugText(debug, event.toString());
}

/*
 * Implements the record side of an event: construction and copying, typed access to its attribute
 * map, and its text for the log. Setters pass through fits, which checks the value class against
 * the key's declared type, before anything reaches the map; getters read a QVariant from the map
 * and convert it. The typed views are members that point back to the record and call these same
 * getters and setters. The time stamp, user and type are kept outside the map in members of their
 * own.
 */
#include "events/CEvent.h"

#include "events/EventAttributeTypes.h"
#include "events/EventTexts.h"
#include "events/EventTime.h"
#include "events/VariantDebug.h"

// Shared by both constructors so that each view gets this record's address. Keep the order of the
// member declarations. The views are built before m_EventType is set, so a view's constructor must
// not read the event type.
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

// The views are left out on purpose: they already point to this record and must go on doing so. A
// new data member has to be added here and in the copy constructor by hand.
CEvent &CEvent::operator=(const CEvent &other)
{
    if (this == &other)
        return *this;
    CValueStore<AttributeKey>::operator=(other);
    m_EventType = other.m_EventType;
    // The cached date and the milliseconds are copied together, or getTimeStamp could return the
    // old event's date for the new data.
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

// A list setter passes the class of its elements, so isValidValue alone cannot tell a number from
// a list of numbers. For a key declared AT_UInt4_List, setUInt passes list = false against listKey
// = true and is refused, while setUIntList passes true and goes through.
bool CEvent::fits(AttributeKey key, int variantType, bool list) const
{
    if (!isValidValue(key, variantType))
        return false;
    const AttributeType declared = attributeTypeOfKey(key);
    // A QStringList is not counted as a list here: setStringList passes false, like the single
    // values.
    const bool listKey = declared == AT_UInt4_List || declared == AT_ByteArray_List;
    return list == listKey;
}

// Converts on first use and keeps the result, so even this const call can write to the event. Code
// that changes m_TimeStampDouble must also renew or null m_TimeStamp, or the old date is returned.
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

// QVariant does the conversion; an absent key or a value that cannot be converted gives 0.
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
    // The fallback is built from a literal and so is not null, unlike the QByteArray() of an
    // unbound view.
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

// Unpacks the generic list item by item. An item that does not convert becomes 0 but keeps its
// place, so positions still match the stored list; an absent key gives an empty result.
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

// On a misfit the map stays as it was, including an earlier value under the key, and the caller is
// not told. The other setters behave alike.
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

// Repacks the numbers as a CValueList, the form getValueList reads back, and leaves the check to
// the other overload.
void CEvent::setUIntList(AttributeKey key, const QList<uint> &value)
{
    CValueList list;
    for (uint number : value)
        list << number;
    setUIntList(key, list);
}

void CEvent::setUIntList(AttributeKey key, const CValueList &value)
{
    // UInt describes the elements, and true restricts the call to list keys. The variant itself
    // holds a CValueList.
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

// CMetaData has no QVariant::Type constant, so its id is asked from the meta-type system at run
// time.
void CEvent::setMetaData(AttributeKey key, const CMetaData &value)
{
    if (fits(key, qMetaTypeId<CMetaData>(), false))
        setValue(key, QVariant::fromValue(value));
}

namespace {

// As QString::fromLatin1 of the array: up to its first NUL byte.
void appendLatin1(QString &text, const QByteArray &bytes)
{
    // The count is bounded by the array's size, so an array without a NUL is taken whole; five
    // bytes with a NUL in third place add two characters.
    text += QLatin1String(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

void appendUpperHex(QString &text, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const int start = text.size();
    // Grows the text once, then fills the new part through a pointer. The pointer must be taken
    // after resize, which may move the buffer. Two bytes added to 10 characters give size 14,
    // written from index 10.
    text.resize(start + 2 * bytes.size());
    QChar *out = text.data() + start;
    // The uchar casts matter where char is signed: byte 0xA0 would otherwise give a negative
    // index. It comes out as A0.
    for (const char c : bytes) {
        *out++ = QLatin1Char(digits[uchar(c) >> 4]);
        *out++ = QLatin1Char(digits[uchar(c) & 0xf]);
    }
}

void appendAttributeValueText(QString &text, int key, const QVariant &value)
{
    // The fingerprint is written as two hex digits per byte, so the log line stays readable
    // whatever the bytes are.
    if (key == CEvent::AK_FileFingerPrint) {
        appendUpperHex(text, value.toByteArray());
        return;
    }
    // Comments are the members' own words: the log keeps only their length.
    if (key == CEvent::AK_Comment) {
        text += QLatin1Char('<');
        // Counts UTF-16 units, so a character outside the basic plane counts as two. A text of 12
        // units gives <12 characters>.
        text += QString::number(value.toString().size());
        text += QLatin1String(" characters>");
        return;
    }
    // Chosen by the stored type and not by key, so date attributes look the same as the TimeStamp
    // field.
    if (value.userType() == QMetaType::QDateTime) {
        appendEventTimeText(text, value.toDateTime());
        return;
    }
    appendVariantDebugText(text, value);
}

} // namespace

// Written by appending: an event's text is made for trace lines of every
// event the archiver and the Space manager handle.
QString CEvent::toString() const
{
    QString text;
    // An estimate to spare reallocations, not a limit: three attributes reserve 320 + 288 = 608
    // characters, and longer text still grows.
    text.reserve(320 + 96 * size());
    text += QLatin1Char('[');
    text += eventTypeToString(m_EventType);
    text += QLatin1String("] TimeStamp=");
    appendEventTimeText(text, getTimeStamp());
    text += QLatin1String(" UserGlobalID=");
    appendLatin1(text, m_UserGlobalID);
    text += QLatin1String(" UserName=");
    text += m_UserName;
    text += QLatin1String(" EventID=");
    // Read through the typed getter, so a missing ID is printed as 0.
    text += QString::number(getUInt(AK_EventID));
    text += QLatin1String(" HistoryID=");
    text += QString::number(getUInt(AK_HistoryID));
    text += QLatin1String(" Origin:");
    text += eventOriginToString(getUInt(AK_EventOrigin));
    text += QLatin1String(" EventGroupGlobalID=");
    appendLatin1(text, getByteArray(AK_EventGroupGlobalID));
    text += QLatin1String(" LogPosition=");
    appendLatin1(text, getByteArray(AK_LogPosition));
    // Lists the whole map, so the IDs, origin and log position printed above appear again here
    // when they are stored.
    for (auto it = constBegin(); it != constEnd(); ++it) {
        text += QLatin1String(" [");
        text += attributeKeyToString(quint32(it.key()));
        text += QLatin1String("]=");
        appendAttributeValueText(text, it.key(), it.value());
    }
    return text;
}

// Uses toString, so debug output keeps comments out as the trace lines do.
QDebug operator<<(QDebug debug, const CEvent &event)
{
    return writeDebugText(debug, event.toString());
}

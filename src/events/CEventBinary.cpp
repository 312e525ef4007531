// The binary form of CEvent: writers and the reader.

#include <QBuffer>
#include <QtEndian>
#include <climits>
#include <cstring>

#include "events/CEvent.h"
#include "events/CEventHeader.h"
#include "events/EventAttributeTypes.h"
#include "events/EventTexts.h"
#include "events/EventTime.h"
#include "events/EventUtf8.h"
#include "cryptography/CHash.h"

namespace {

const quint32 MaxSignedType = 0x7fffffffu;
// The creator fields have a one-byte length in the record, which can count to 255 at most.
const int MaxCreatorLength = 255;
// Meta-data may nest; a damaged record must not take the reader's stack.
const int MaxMetaDataDepth = 16;
// Bytes read at a time from a device whose size is not known.
const int SequentialChunk = 64 * 1024;
// List items one record may hold in all (every list of every attribute,
// nested meta-data included). Each item costs at least two bytes of input
// but some fifty bytes of memory: the cap bounds what a damaged or hostile
// record can make the reader allocate.
const quint32 MaxRecordListItems = 65536;
// List items read so far in the record being read on this thread.
thread_local quint32 t_RecordListItems = 0;

// Keys left out of the identity form, so two records that differ only in these give the same
// identity bytes and the same MD5. The range in the default branch covers 10017 to 10022, both
// ends included; a key numbered into that range is excluded too.
bool isIdentityExcluded(quint32 key)
{
    switch (key) {
    case CEvent::AK_EventGroupGlobalID:
    case CEvent::AK_EventTime:
    case CEvent::AK_HistoryID:
    case CEvent::AK_EventOrigin:
    case CEvent::AK_EventID:
        return true;
    default:
        return key >= CEvent::AK_FS_FSID && key <= CEvent::AK_FS_Force;
    }
}

// Relies on the tag order: 3 to 7 are the three short integers, the 64-bit integer and the double.
bool isNumberType(CEvent::AttributeType type)
{
    return type >= CEvent::AT_UInt_1 && type <= CEvent::AT_Double;
}

} // namespace

// --- byte primitives --------------------------------------------------------

bool CEvent::store1(QDataStream &stream, quint8 byte)
{
    // A failed write sets m_Error, which stays set for the rest of the record. That lets store()
    // write its header without testing each call.
    if (stream.writeRawData(reinterpret_cast<const char *>(&byte), 1) != 1) {
        ZQ_CRITICAL << "CEvent failed to write 1 byte to stream";
        m_Error = true;
        return false;
    }
    return true;
}

bool CEvent::storeData(QDataStream &stream, const char *data, int length)
{
    // An empty creator field or byte array has a length but no bytes, so the stream is left alone.
    if (length == 0)
        return true;
    if (stream.writeRawData(data, length) != length) {
        ZQ_CRITICAL << "CEvent failed to write" << length << "bytes to stream";
        m_Error = true;
        return false;
    }
    return true;
}

template <typename T>
bool CEvent::storeLittleEndian(QDataStream &stream, T value)
{
    // The bytes are laid out by hand, so neither the host nor the byte order set on the
    // QDataStream matters. The quint16 value 300 (0x012C) becomes 2C 01.
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    return storeData(stream, bytes, int(sizeof(T)));
}

bool CEvent::storeDouble(QDataStream &stream, double value)
{
    // The bit pattern is copied through an integer of the same size, which gives doubles the same
    // fixed byte order as integers. loadDouble() does the reverse.
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return storeLittleEndian<quint64>(stream, bits);
}

// The tag of the smallest length class (firstTag, +1, +2), the length, the bytes.
bool CEvent::storeSized(QDataStream &stream, AttributeType firstTag, const QByteArray &bytes)
{
    const int lengthClass = lengthClassOf(quint64(bytes.size()));
    // The class moves the tag and sets the width of the length field together. In class 1, a byte
    // array of 300 bytes gets tag 9 + 1 = 10, then the length as 2C 01, then its bytes. The reader
    // derives the width back from the tag, so the two must agree.
    bool ok = store1(stream, quint8(firstTag + lengthClass));
    if (lengthClass == 0)
        ok = ok && store1(stream, quint8(bytes.size()));
    else if (lengthClass == 1)
        ok = ok && storeLittleEndian<quint16>(stream, quint16(bytes.size()));
    else
        ok = ok && storeLittleEndian<quint32>(stream, quint32(bytes.size()));
    return ok && storeData(stream, bytes.constData(), bytes.size());
}

// For a sequential device this counts just the bytes that have arrived, not the rest of the
// record, so loadBytes() and loadCount() do not use it there. Without a device it gives 0, and
// then loadBytes() refuses a non-empty value.
qint64 CEvent::bytesLeft(QDataStream &stream) const
{
    QIODevice *device = stream.device();
    if (!device)
        return 0;
    if (device->isSequential())
        return device->bytesAvailable();
    return device->size() - device->pos();
}

bool CEvent::load1(QDataStream &stream, quint8 &byte)
{
    byte = 0;
    if (stream.readRawData(reinterpret_cast<char *>(&byte), 1) != 1) {
        // Reaching the end of the stream is not logged here, but it still counts as an error and
        // makes the record incomplete.
        if (!stream.atEnd()) {
            ZQ_CRITICAL << "CEvent failed to read 1 byte from stream";
        }
        m_Error = true;
        return false;
    }
    return true;
}

bool CEvent::loadData(QDataStream &stream, char *data, int length)
{
    if (length == 0)
        return true;
    // A short read is a failure, even if some bytes have already been placed in the buffer.
    if (stream.readRawData(data, length) != length) {
        ZQ_CRITICAL << "CEvent failed to read" << length << "bytes from stream";
        m_Error = true;
        return false;
    }
    return true;
}

template <typename T>
bool CEvent::loadLittleEndian(QDataStream &stream, T &value)
{
    char bytes[sizeof(T)];
    // Cleared first, so a caller that goes on after a failed read sees 0 and not an old value.
    value = 0;
    if (!loadData(stream, bytes, int(sizeof(T))))
        return false;
    value = qFromLittleEndian<T>(bytes);
    return true;
}

bool CEvent::loadDouble(QDataStream &stream, double &value)
{
    quint64 bits = 0;
    value = 0;
    if (!loadLittleEndian<quint64>(stream, bits))
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool CEvent::loadBytes(QDataStream &stream, int lengthSize, QByteArray &bytes)
{
    // Empty but not null. In Qt 5 QVariant::isNull() is true for a null QByteArray, and load()
    // rejects null values, so a valid array of length 0 would otherwise make the record corrupted.
    bytes = QByteArray("", 0);
    quint32 length = 0;
    if (lengthSize == 1) {
        quint8 shortLength = 0;
        if (!load1(stream, shortLength))
            return false;
        length = shortLength;
    } else if (lengthSize == 2) {
        quint16 mediumLength = 0;
        if (!loadLittleEndian<quint16>(stream, mediumLength))
            return false;
        length = mediumLength;
    } else if (!loadLittleEndian<quint32>(stream, length)) {
        return false;
    }
    if (length == 0)
        return true;
    // Sizes are handled as int below; a larger length would turn negative in the casts.
    if (length > quint32(INT_MAX)) {
        ZQ_CRITICAL << "CEvent cannot allocate" << length << "bytes";
        m_Error = true;
        return false;
    }
    QIODevice *device = stream.device();
    if (device && device->isSequential()) {
        // The size of the rest is unknown: grow only with the bytes that arrive.
        while (bytes.size() < int(length)) {
            // A length of 200000 is read as three chunks of 65536 bytes and one of 3392. A false
            // length costs at most one chunk beyond the data that really came.
            const int chunk = qMin(SequentialChunk, int(length) - bytes.size());
            const int offset = bytes.size();
            bytes.resize(offset + chunk);
            if (!loadData(stream, bytes.data() + offset, chunk))
                return false;
        }
        return true;
    }
    // The size is known here, so a length that runs past the end is refused before memory is taken
    // for it.
    if (qint64(length) > bytesLeft(stream)) {
        ZQ_CRITICAL << "CEvent failed to read" << length << "bytes from stream";
        m_Error = true;
        return false;
    }
    bytes.resize(int(length));
    return loadData(stream, bytes.data(), int(length));
}

// Reads the item count of a list and refuses it before the caller loops over it. itemSize is the
// least number of bytes one item can take, so it gives a lower bound for the data that must
// follow.
bool CEvent::loadCount(QDataStream &stream, int itemSize, quint32 &count)
{
    if (!loadLittleEndian<quint32>(stream, count))
        return false;
    QIODevice *device = stream.device();
    // The product needs 64 bits: 0x40000001 items of 4 bytes would wrap to 4 in 32 bits and pass.
    // A sequential device has no known end, so there the item cap below is the limit.
    if (device && !device->isSequential() && qint64(count) * itemSize > bytesLeft(stream)) {
        ZQ_CRITICAL << "CEvent failed to read" << qint64(count) * itemSize << "bytes from stream";
        m_Error = true;
        return false;
    }
    // Written as a subtraction because adding a large count could wrap. The difference cannot go
    // below zero, as the total grows only after this test. With 65000 items read, a further list
    // may hold up to 536.
    if (count > MaxRecordListItems - t_RecordListItems) {
        ZQ_CRITICAL << "Event record holds more list items than" << MaxRecordListItems;
        m_Error = true;
        return false;
    }
    t_RecordListItems += count;
    return true;
}

// --- writing ----------------------------------------------------------------

bool CEvent::store(QDataStream &stream, bool skipLocalKeys, bool identityForm)
{
    // The checks that follow run before the first byte is written. They return false without
    // setting m_Error, so a caller has to use the return value.
    m_Error = false;
    if (m_UserGlobalID.isEmpty()) {
        ZQ_ASSERT(!m_UserGlobalID.isEmpty());
        return false;
    }
    if (m_UserName.isEmpty()) {
        ZQ_ASSERT(!m_UserName.isEmpty());
        return false;
    }
    if (!m_TimeStampDouble) {
        ZQ_ASSERT((m_TimeStampDouble));
        return false;
    }
    // load() applies the same test, so a time stamp it would refuse is not written in the first
    // place.
    if (!CEventHeader::isValidTimeStamp(m_TimeStampDouble)) {
        ZQ_CRITICAL << "Invalid event time stamp:" << m_TimeStampDouble;
        return false;
    }

    storeLittleEndian<quint32>(stream, quint32(m_EventType));
    // The flags word is 0, so EF_MayIgnore is not set: a reader that does not know the event type
    // reports ET_Upgrade and does not skip the record.
    storeLittleEndian<quint32>(stream, 0);
    // The identity form has no time stamp, so the same event made at another time gives the same
    // bytes. load() expects eight bytes here, which means this form is for hashing and cannot be
    // read back.
    if (!identityForm)
        storeDouble(stream, m_TimeStampDouble);

    // A copy is cut to fit the length byte; the record keeps its full ID.
    QByteArray creatorID = m_UserGlobalID;
    if (creatorID.size() > MaxCreatorLength) {
        ZQ_CRITICAL << "Event creator ID too long:" << MaxCreatorLength;
        creatorID.truncate(MaxCreatorLength);
    }
    store1(stream, quint8(creatorID.size()));
    storeData(stream, creatorID.constData(), creatorID.size());

    // The limit counts UTF-8 bytes, not characters, because the length byte below does.
    const QByteArray creatorName = utf8Prefix(m_UserName, MaxCreatorLength);
    store1(stream, quint8(creatorName.size()));
    storeData(stream, creatorName.constData(), creatorName.size());

    for (auto it = constBegin(); it != constEnd() && !m_Error; ++it) {
        const quint32 key = quint32(it.key());
        // One unknown key fails the whole record; it is not dropped silently.
        if (!isKnownKey(key)) {
            ZQ_CRITICAL << "Attribute key is unknown, AttributeKey:" << key;
            m_Error = true;
            break;
        }
        if (skipLocalKeys && isLocalKey(key))
            continue;
        // Other local keys, such as AK_FileID, do stay in the identity form, since
        // toIdentityBinary() does not ask to skip them.
        if (identityForm && isIdentityExcluded(key))
            continue;
        const AttributeType declared = attributeTypeOfKey(key);
        if (declared < AT_Bool_False || declared > AT_MetaData) {
            ZQ_CRITICAL << QStringLiteral("Type of attribute is unknown, AttributeKey: %1, AttributeType: %2")
                               .arg(attributeKeyToString(key))
                               .arg(int(declared));
            m_Error = true;
            break;
        }
        // Empty values are left out, so a reader finds the key absent. This has to come before
        // storeAttribute(), which returns false for a zero number or an empty list and would
        // thereby fail the record.
        if (!it.value().isValid() || isEmptyAttributeValue(declared, it.value()))
            continue;
        // An entry is the key in two bytes, a flags byte and then the tagged value. The flags byte
        // is 0, so a reader that does not know the key may not ignore it.
        storeLittleEndian<quint16>(stream, quint16(key));
        store1(stream, 0);
        // storeValue() can refuse a value without setting m_Error, so the error is recorded here
        // and ends the loop.
        if (!storeAttribute(stream, declared, it.value()))
            m_Error = true;
    }
    // load() takes a record without this mark as corrupted. After an error the stream already
    // holds part of a record, which the caller has to discard, as writeForm() does.
    if (!m_Error)
        storeLittleEndian<quint16>(stream, quint16(AK_EndOfEvent));
    return !m_Error;
}

bool CEvent::storeAttribute(QDataStream &stream, AttributeType declaredType, const QVariant &value)
{
    return storeValue(stream, declaredType, value, false);
}

// A nested meta-data value is written as it is, zero numbers and empty lists
// included: leaving it out would leave the meta-data without its value.
bool CEvent::storeValue(QDataStream &stream, AttributeType type, const QVariant &value, bool nested)
{
    bool converts = true;
    if (isNumberType(type)) {
        // The value is converted at the width of its type, and a value that does not convert to a
        // number is refused even when nested. Zero is refused only at the top level.
        const bool zero = (type == AT_UInt_8)  ? value.toULongLong(&converts) == 0
                        : (type == AT_Double) ? value.toDouble(&converts) == 0
                                              : value.toUInt(&converts) == 0;
        if (!converts || (zero && !nested))
            return false;
    }

    switch (type) {
    case AT_Bool_False:
    case AT_Bool_True:
        // The value picks the tag, whichever of the two bool types was declared.
        return store1(stream, value.toBool() ? AT_Bool_True : AT_Bool_False);
    case AT_UInt_1:
    case AT_UInt_2:
    case AT_UInt_4: {
        // The declared width plays no part; the number decides. In class 0 the number 5 is written
        // as tag 3 and one byte, and in class 1 the number 300 becomes tag 4 and 2C 01.
        const uint number = value.toUInt();
        const int lengthClass = lengthClassOf(number);
        if (!store1(stream, quint8(AT_UInt_1 + lengthClass)))
            return false;
        if (lengthClass == 0)
            return store1(stream, quint8(number));
        if (lengthClass == 1)
            return storeLittleEndian<quint16>(stream, quint16(number));
        return storeLittleEndian<quint32>(stream, number);
    }
    case AT_UInt_8:
        // The 64-bit type is not narrowed: even a small number takes eight bytes after the tag.
        return store1(stream, AT_UInt_8) && storeLittleEndian<quint64>(stream, value.toULongLong());
    case AT_Double:
        return store1(stream, AT_Double) && storeDouble(stream, value.toDouble());
    case AT_DateTime:
        // Same form as the time stamp of the header: milliseconds as a double.
        return store1(stream, AT_DateTime) && storeDouble(stream, eventDateTimeToMsecs(value.toDateTime()));
    case AT_ByteArray_1:
    case AT_ByteArray_2:
    case AT_ByteArray_4:
        return storeSized(stream, AT_ByteArray_1, value.toByteArray());
    case AT_Utf8_1:
    case AT_Utf8_2:
    case AT_Utf8_4:
        return storeSized(stream, AT_Utf8_1, value.toString().toUtf8());
    case AT_UInt4_List: {
        const CValueList list = value.value<CValueList>();
        if (list.isEmpty() && !nested)
            return false;
        // These items have no tags of their own, just four bytes each, which is why the reader can
        // check the count with an item size of 4.
        bool ok = store1(stream, AT_UInt4_List) && storeLittleEndian<quint32>(stream, quint32(list.size()));
        for (const QVariant &item : list)
            ok = ok && storeLittleEndian<quint32>(stream, item.toUInt());
        return ok;
    }
    case AT_Utf8_List: {
        const QStringList list = value.toStringList();
        if (list.isEmpty() && !nested)
            return false;
        bool ok = store1(stream, AT_Utf8_List) && storeLittleEndian<quint32>(stream, quint32(list.size()));
        // Each text has its own tag and length, so short and long items can stand in one list. The
        // text "a" is written as 12, 1, 61 (hex).
        for (const QString &item : list)
            ok = ok && storeSized(stream, AT_Utf8_1, item.toUtf8());
        return ok;
    }
    case AT_ByteArray_List: {
        const CValueList list = value.value<CValueList>();
        if (list.isEmpty() && !nested)
            return false;
        bool ok = store1(stream, AT_ByteArray_List) && storeLittleEndian<quint32>(stream, quint32(list.size()));
        for (const QVariant &item : list)
            ok = ok && storeSized(stream, AT_ByteArray_1, item.toByteArray());
        return ok;
    }
    case AT_MetaData: {
        const CMetaData metaData = value.value<CMetaData>();
        if (!metaData.isValid())
            return false;
        if (!store1(stream, AT_MetaData) || !storeSized(stream, AT_Utf8_1, metaData.getName().toUtf8()))
            return false;
        // The type comes from the value itself, as there is no key to declare one. The value may
        // be meta-data again, and then this call recurses.
        return storeValue(stream, attributeTypeOfValue(metaData.getValue()), metaData.getValue(), true);
    }
    case AT_Unknown:
        ZQ_CRITICAL << "Invalid AttributeType:" << attributeTypeToString(type);
        return false;
    default:
        ZQ_CRITICAL << "Unknown AttributeType:" << int(type);
        return false;
    }
}

QByteArray CEvent::writeForm(bool skipLocalKeys, bool identityForm)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    // On failure the partly filled buffer is thrown away, so callers see either a whole record or
    // an empty array.
    if (!store(stream, skipLocalKeys, identityForm))
        return QByteArray();
    return data;
}

QByteArray CEvent::toServerBinary()
{
    // Only the global types travel to the other members.
    if (!isGlobalEventType(m_EventType)) {
        ZQ_CRITICAL << "Event type is never sent to the Space:" << eventTypeToString(m_EventType);
        return QByteArray();
    }
    // Local keys are skipped because they have a meaning on this device alone.
    return writeForm(true, false);
}

QByteArray CEvent::toBinary()
{
    return writeForm(false, false);
}

QByteArray CEvent::toIdentityBinary()
{
    return writeForm(false, true);
}

QByteArray CEvent::identityMD5()
{
    const QByteArray identity = toIdentityBinary();
    return identity.isEmpty() ? QByteArray() : CHash::md5(identity);
}

QByteArray CEvent::toBinaryWithIdentity(QByteArray &md5)
{
    // Filled even when the method returns an empty array; an empty md5 means that the identity
    // form could not be written.
    md5 = identityMD5();
    return md5.isEmpty() ? QByteArray() : toBinary();
}

// --- reading ----------------------------------------------------------------

CEvent::EventType CEvent::fail(EventType outcome)
{
    // The outcome replaces the event type, so the isValid() calls in readFrom() and fromBinary()
    // judge the outcome of the read.
    m_EventType = outcome;
    return outcome;
}

CEvent::EventType CEvent::load(QDataStream &stream)
{
    // Reads one record and leaves the stream after its end mark, so repeated calls walk through a
    // log. The result is the event type, or ET_Ignore for a record read but not understood,
    // ET_EndOfStream, ET_Corrupted or ET_Upgrade.
    m_Error = false;
    m_EventType = ET_EndOfStream;
    // The item cap holds per record, so the count from the last one must not carry over.
    t_RecordListItems = 0;
    clear();
    // A reused record must not keep the previous record's header.
    m_TimeStamp = QDateTime();
    m_TimeStampDouble = 0.0;
    m_UserGlobalID.clear();
    m_UserName.clear();

    char typeBytes[4];
    // Read directly and not through loadLittleEndian(), since finding no more bytes here is the
    // normal end of a stream and must not set m_Error.
    const int typeRead = stream.readRawData(typeBytes, 4);
    if (typeRead != 4) {
        if (typeRead < 0 || !stream.atEnd())
            return fail(ET_Corrupted);
        // One to three bytes at the very end are logged and treated as the end of the stream, not
        // as a corrupted record.
        if (typeRead > 0) {
            ZQ_WARNING << "Event stream ends inside a type word, bytes ignored:" << typeRead;
        }
        return fail(ET_EndOfStream);
    }
    const quint32 type = qFromLittleEndian<quint32>(typeBytes);
    if (type == ET_EndOfStream)
        return fail(ET_EndOfStream);
    // The values from ET_Ignore to ET_Corrupted are outcomes of load() itself; accepting them from
    // a record would make a stored type look like a result.
    if ((type >= ET_Ignore && type <= ET_Corrupted) || type > MaxSignedType) {
        ZQ_CRITICAL << "Invalid event type encountered:" << type;
        return fail(ET_Corrupted);
    }
    m_EventType = EventType(type);

    quint32 flags = 0;
    if (!loadLittleEndian<quint32>(stream, flags))
        return fail(ET_Corrupted);
    // The flag decides what an unknown type means. With EF_MayIgnore the record is still read to
    // its end, because it has no total length to jump by, and the stream then stands at the next
    // record.
    if (!isValid()) {
        if (!(flags & EF_MayIgnore)) {
            ZQ_CRITICAL << "Unknown event type that cannot be ignored:" << type << flagsToString(flags);
            return fail(ET_Upgrade);
        }
        m_EventType = ET_Ignore;
    }
    // An unknown flag may change how the rest is to be read, so it stops the read even for a
    // record that could be ignored.
    if (flags & ~quint32(EF_MayIgnore)) {
        ZQ_CRITICAL << "Unknown event flags:" << flagsToString(flags);
        return fail(ET_Upgrade);
    }

    QByteArray name;
    // The chain stops at the first failed read; m_Error carries the result to the next line.
    loadDouble(stream, m_TimeStampDouble) && loadBytes(stream, 1, m_UserGlobalID) && loadBytes(stream, 1, name);
    if (m_Error)
        return fail(ET_Corrupted);
    // A record to be skipped is read to its end whatever its time stamp.
    if (m_EventType != ET_Ignore && !CEventHeader::isValidTimeStamp(m_TimeStampDouble)) {
        ZQ_CRITICAL << "Invalid event time stamp:" << m_TimeStampDouble;
        return fail(ET_Corrupted);
    }
    m_UserName = utf8UpToZero(name);

    for (;;) {
        quint16 key = 0;
        // A stream cut after a complete attribute is no complete record.
        if (!loadLittleEndian<quint16>(stream, key))
            return fail(ET_Corrupted);
        // The one successful way out of the loop. The type returned is ET_Ignore if the record is
        // to be skipped.
        if (key == AK_EndOfEvent)
            return m_EventType;
        quint8 attributeFlags = 0;
        quint8 tag = 0;
        if (!load1(stream, attributeFlags) || !load1(stream, tag))
            return fail(ET_Corrupted);
        // Without knowing the tag, the length of the value is unknown too, so the read cannot go
        // on even if the attribute has AF_MayIgnore.
        if (tag < AT_Bool_False || tag > AT_MetaData) {
            ZQ_CRITICAL << "Cannot load this event type, upgrade required:" << int(tag);
            return fail(ET_Upgrade);
        }
        const QVariant value = loadValue(stream, AttributeType(tag), 0);
        if (m_Error || !value.isValid() || value.isNull()) {
            ZQ_CRITICAL << QStringLiteral("Invalid Attribute value, AttributeKey: %1, AttributeType: %2")
                               .arg(attributeKeyToString(key), attributeTypeToString(tag));
            return fail(ET_Corrupted);
        }
        setLoadedValue(AttributeKey(key), AttributeType(tag), value);

        // Checked after the value has been read, so that for an attribute that may be ignored the
        // stream already stands at the next key.
        if (!isKnownKey(key)) {
            if (!(attributeFlags & AF_MayIgnore)) {
                ZQ_CRITICAL << "Unknown event attribute type cannot be ignored:" << key << flagsToString(attributeFlags);
                return fail(ET_Upgrade);
            }
            // AF_MayIgnore must be the sole flag of an unknown key. A known key may also have no
            // flag at all.
            if (attributeFlags != AF_MayIgnore) {
                ZQ_CRITICAL << "Unknown event attribute flags:" << flagsToString(attributeFlags);
                return fail(ET_Upgrade);
            }
        } else if (attributeFlags & ~quint8(AF_MayIgnore)) {
            ZQ_CRITICAL << "Unknown event attribute flags:" << flagsToString(attributeFlags);
            return fail(ET_Upgrade);
        }
    }
}

void CEvent::setLoadedValue(AttributeKey key, AttributeType tag, const QVariant &value)
{
    // The tag found in the record picks the setter, not the type declared for the key, so this
    // also works for keys without a declared type.
    switch (tag) {
    case AT_Bool_False:
    case AT_Bool_True:
        setBool(key, value.toBool());
        break;
    case AT_UInt_1:
    case AT_UInt_2:
    case AT_UInt_4:
        setUInt(key, value.toUInt());
        break;
    case AT_UInt_8:
        setUInt64(key, value.toULongLong());
        break;
    case AT_Double:
        setDouble(key, value.toDouble());
        break;
    case AT_DateTime:
        setDateTime(key, value.toDateTime());
        break;
    case AT_ByteArray_1:
    case AT_ByteArray_2:
    case AT_ByteArray_4:
        setByteArray(key, value.toByteArray());
        break;
    case AT_Utf8_1:
    case AT_Utf8_2:
    case AT_Utf8_4:
        setString(key, value.toString());
        break;
    case AT_UInt4_List:
        setUIntList(key, value.value<CValueList>());
        break;
    case AT_Utf8_List:
        setStringList(key, value.toStringList());
        break;
    case AT_ByteArray_List:
        setByteArrayList(key, value.value<CValueList>());
        break;
    case AT_MetaData:
        setMetaData(key, value.value<CMetaData>());
        break;
    default:
        break;
    }
}

QVariant CEvent::loadAttribute(QDataStream &stream, AttributeType tag)
{
    // A value read on its own gets the full item allowance, as if it were a record.
    t_RecordListItems = 0;
    return loadValue(stream, tag, 0);
}

QVariant CEvent::loadValue(QDataStream &stream, AttributeType tag, int depth)
{
    // Reads what follows a tag. An invalid QVariant means failure, and the callers pass it up
    // until load() reports the record as corrupted.
    switch (tag) {
    case AT_Bool_False:
    case AT_Bool_True:
        // No bytes are read: the tag is the value.
        return QVariant(tag == AT_Bool_True);
    case AT_UInt_1: {
        quint8 number = 0;
        // The three short widths all become uint, so the width used in the record is not visible
        // to later code.
        return load1(stream, number) ? QVariant(uint(number)) : QVariant();
    }
    case AT_UInt_2: {
        quint16 number = 0;
        return loadLittleEndian<quint16>(stream, number) ? QVariant(uint(number)) : QVariant();
    }
    case AT_UInt_4: {
        quint32 number = 0;
        return loadLittleEndian<quint32>(stream, number) ? QVariant(uint(number)) : QVariant();
    }
    case AT_UInt_8: {
        quint64 number = 0;
        return loadLittleEndian<quint64>(stream, number) ? QVariant(qulonglong(number)) : QVariant();
    }
    case AT_Double: {
        double number = 0;
        return loadDouble(stream, number) ? QVariant(number) : QVariant();
    }
    case AT_DateTime: {
        double msecs = 0;
        return loadDouble(stream, msecs) ? QVariant(eventMsecsToDateTime(msecs)) : QVariant();
    }
    case AT_ByteArray_1:
    case AT_ByteArray_2:
    case AT_ByteArray_4: {
        QByteArray bytes;
        // Tags 9, 10 and 11 give 1, 2 and 4 length bytes. The texts below do the same from tag 12.
        const int lengthSize = 1 << (tag - AT_ByteArray_1);
        return loadBytes(stream, lengthSize, bytes) ? QVariant(bytes) : QVariant();
    }
    case AT_Utf8_1:
    case AT_Utf8_2:
    case AT_Utf8_4: {
        QByteArray bytes;
        const int lengthSize = 1 << (tag - AT_Utf8_1);
        return loadBytes(stream, lengthSize, bytes) ? QVariant(utf8UpToZero(bytes)) : QVariant();
    }
    case AT_UInt4_List: {
        quint32 count = 0;
        if (!loadCount(stream, 4, count))
            return QVariant();
        CValueList list;
        for (quint32 i = 0; i < count; ++i) {
            quint32 number = 0;
            if (!loadLittleEndian<quint32>(stream, number))
                return QVariant();
            list << uint(number);
        }
        return QVariant::fromValue(list);
    }
    case AT_Utf8_List:
    case AT_ByteArray_List: {
        const AttributeType firstItemTag = tag == AT_Utf8_List ? AT_Utf8_1 : AT_ByteArray_1;
        quint32 count = 0;
        // An item is at least a tag and a one-byte length.
        if (!loadCount(stream, 2, count))
            return QVariant();
        QStringList texts;
        CValueList byteArrays;
        for (quint32 i = 0; i < count; ++i) {
            quint8 itemTag = 0;
            if (!load1(stream, itemTag))
                return QVariant();
            // Item tags must belong to the list's own group: 12 to 14 for texts, 9 to 11 for byte
            // arrays.
            if (itemTag < firstItemTag || itemTag > firstItemTag + 2) {
                ZQ_CRITICAL << "Unexpected AttributeType:" << int(itemTag);
                return QVariant();
            }
            QByteArray bytes;
            if (!loadBytes(stream, 1 << (itemTag - firstItemTag), bytes))
                return QVariant();
            if (tag == AT_Utf8_List)
                texts << utf8UpToZero(bytes);
            else
                byteArrays << bytes;
        }
        return tag == AT_Utf8_List ? QVariant(texts) : QVariant::fromValue(byteArrays);
    }
    case AT_MetaData: {
        // A top-level value has depth 0, so sixteen nested levels (0 to 15) are read and the next
        // one is refused.
        if (depth >= MaxMetaDataDepth) {
            ZQ_CRITICAL << "Meta data nested deeper than" << MaxMetaDataDepth << "levels";
            return QVariant();
        }
        quint8 nameTag = 0;
        if (!load1(stream, nameTag))
            return QVariant();
        // Limiting the name to a text tag keeps it from being meta-data itself, which would open a
        // second path of recursion.
        if (nameTag < AT_Utf8_1 || nameTag > AT_Utf8_4) {
            ZQ_CRITICAL << "Unexpected AttributeType:" << int(nameTag);
            return QVariant();
        }
        const QVariant name = loadValue(stream, AttributeType(nameTag), depth + 1);
        quint8 valueTag = 0;
        if (!name.isValid() || !load1(stream, valueTag))
            return QVariant();
        // The tag is not checked beforehand: an unknown one falls to the default branch and gives
        // an invalid value. Inside meta-data it therefore ends as ET_Corrupted, not as ET_Upgrade.
        const QVariant nested = loadValue(stream, AttributeType(valueTag), depth + 1);
        if (!nested.isValid())
            return QVariant();
        return QVariant::fromValue(CMetaData(name.toString(), nested));
    }
    default:
        ZQ_CRITICAL << "Unknown AttributeType:" << int(tag);
        return QVariant();
    }
}

bool CEvent::readFrom(QDataStream &stream)
{
    // The returned type can be dropped because load() also leaves it in m_EventType.
    load(stream);
    return isValid();
}

bool CEvent::fromBinary(const QByteArray &data)
{
    // One record is read from the start of the data; bytes after its end mark are not looked at.
    QDataStream stream(data);
    load(stream);
    return isValid();
}

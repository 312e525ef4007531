/*
 * Writes and reads framed log records: start marker, checksum, data length, fixed-size id, data
 * and end marker, with little-endian numbers. serialize builds one record and fill reads one,
 * giving up at the first thing that does not fit. scanNext drives fill over a buffer, moving past
 * damage until it meets an intact record whose id is a global id, then writes the data to that
 * id's file and reports where to go on. It hands fill a data budget, which limits how much is read
 * for false starts.
 */
#include "transfer/CLogMessage.h"

#include <QBuffer>
#include <limits>

#include "fs/CFile.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"

namespace {

// Reads exactly `size` bytes; fewer means the record is cut off.
bool readExactly(QDataStream &stream, QByteArray &into, int size)
{
    into.resize(size);
    if (size == 0)
        return true;
    const int got = stream.readRawData(into.data(), size);
    if (got != size) {
        // An error gives -1, so the size is held at zero or above, and only bytes that arrived are
        // kept.
        into.resize(qMax(got, 0));
        return false;
    }
    return true;
}

// The offset of the next start marker from `from` on, or -1.
qint64 nextStartMarker(QIODevice &buffer, qint64 from)
{
    constexpr qint64 Chunk = 64 * 1024;
    const QByteArray &marker = CLogMessage::startMarker();
    // Neighbouring chunks overlap by one byte less than the marker, so a marker cut by a chunk's
    // end is whole in the next one: with 4 bytes the step is 65536 - 3 = 65533.
    for (qint64 at = from; at < buffer.size(); at += Chunk - (marker.size() - 1)) {
        if (!buffer.seek(at))
            return -1;
        const QByteArray bytes = buffer.read(Chunk);
        const int found = bytes.indexOf(marker);
        if (found >= 0)
            return at + found;
        if (bytes.size() < Chunk)
            return -1;
    }
    return -1;
}

// Pads a short id with zero bytes to IdSize; idText undoes this by cutting at the first zero. A
// longer id comes back unchanged, which is why serialize refuses it beforehand.
QByteArray filledId(const QByteArray &id)
{
    QByteArray filled = id;
    filled.append(QByteArray(qMax(0, CLogMessage::IdSize - id.size()), '\0'));
    return filled;
}

} // namespace

const QByteArray &CLogMessage::startMarker()
{
    static const QByteArray marker("\xFA\x01\xAB\x02", 4);
    return marker;
}

const QByteArray &CLogMessage::endMarker()
{
    static const QByteArray marker("\xFA\x02\xCD\xFE", 4);
    return marker;
}

// Hashes the id and then the data as one run of bytes and folds the result to 16 bits. Padding
// counts: the byte 0x41 alone gives 0x41, followed by one zero byte it gives 0x410. Callers must
// therefore pass the id in its padded form.
quint16 CLogMessage::checksum(const QByteArray &id, const QByteArray &data)
{
    quint32 h = 0;
    auto add = [&h](const QByteArray &bytes) {
        for (const char c : bytes) {
            h = (h << 4) + quint8(c);
            const quint32 g = h & 0xF0000000u;
            if (g != 0) {
                // Arithmetic shift: a set top bit fills bits 8 to 31.
                const quint32 s = quint32(qint32(g) >> 24);
                // With h = 0x10000041, g is 0x10000000 and s is 0x10, so h becomes 0x51. For g =
                // 0x80000000, s is 0xFFFFFF80; an unsigned shift would give 0x80 and no longer
                // match records already written.
                h = h ^ g ^ s;
            }
        }
    };
    add(id);
    add(data);
    return quint16((h ^ (h >> 16)) & 0xFFFF);
}

QByteArray CLogMessage::serialize(const QByteArray &id, const QByteArray &data)
{
    // An empty result means failure, which no valid record can be mistaken for. The upper bound
    // keeps the size of the whole record within 32 bits.
    if (id.isEmpty() || data.isEmpty() || id.size() > IdSize || data.size() > std::numeric_limits<qint32>::max() - FrameSize) {
        ZQ_CRITICAL << "unable to serialize" << id.size() << data.size();
        return QByteArray();
    }
    const QByteArray fullId = filledId(id);
    QByteArray record;
    record.reserve(FrameSize + data.size());
    QBuffer buffer(&record);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData(startMarker().constData(), 4);
    stream << checksum(fullId, data) << qint32(data.size());
    stream.writeRawData(fullId.constData(), IdSize);
    stream.writeRawData(data.constData(), data.size());
    stream.writeRawData(endMarker().constData(), 4);
    if (stream.status() != QDataStream::Ok || record.size() != FrameSize + data.size()) {
        ZQ_CRITICAL << "unable to serialize" << id.size() << data.size();
        return QByteArray();
    }
    return record;
}

QByteArray CLogMessage::idText() const
{
    const int end = m_Id.indexOf('\0');
    return end < 0 ? m_Id : m_Id.left(end);
}

bool CLogMessage::fill(QDataStream &stream, qint32 start, const CLogPosition &bufferPosition)
{
    // A budget of -1 sets no limit.
    return fill(stream, start, bufferPosition, -1, false);
}

// The text following the macro becomes the else branch, so quiet skips the whole log statement,
// its arguments included. Use it only at the start of a statement.
#define FILL_CRITICAL                                                                                                \
    if (quiet) {                                                                                                     \
    } else                                                                                                           \
        ZQ_CRITICAL

// The stream must already stand at start, which is used for the size check, the look at the end
// marker and log positions. After a failure the fields may be partly filled; m_OverBudget and
// m_DataRead tell scanNext how far the read came.
bool CLogMessage::fill(QDataStream &stream, qint32 start, const CLogPosition &bufferPosition, qint64 dataBudget,
                       bool quiet)
{
    m_OverBudget = false;
    m_DataRead = false;
    stream.setByteOrder(QDataStream::LittleEndian);
    CLogPosition position(bufferPosition.page(), bufferPosition.offset() + start);
    m_DataLength = 0;
    m_Id.clear();
    m_Data.clear();
    m_End.clear();
    if (!readExactly(stream, m_Start, 4) || m_Start != startMarker())
        return false;

    QByteArray field;
    if (!readExactly(stream, field, 2)) {
        FILL_CRITICAL << "corrupted log: no valid checksum" << position.toString();
        return false;
    }
    // Through quint8 first, since a signed char of 0x80 or more would otherwise set all the higher
    // bits.
    m_Checksum = quint16(quint8(field[0]) | (quint8(field[1]) << 8));

    const qint64 deviceSize = stream.device() ? stream.device()->size() : 0;
    const bool haveLength = readExactly(stream, field, 4);
    if (haveLength) {
        m_DataLength = qint32(quint32(quint8(field[0])) | (quint32(quint8(field[1])) << 8)
                              | (quint32(quint8(field[2])) << 16) | (quint32(quint8(field[3])) << 24));
    }
    // A negative length is damage, never a size to read.
    if (haveLength && m_DataLength < 0) {
        FILL_CRITICAL << "corrupted log: invalid data length" << m_DataLength << position.toString();
        return false;
    }
    // Added in 64 bits, because a damaged length close to the 32-bit maximum would overflow an
    // int.
    const qint64 expected = qint64(m_DataLength) + FrameSize;
    if (!haveLength || deviceSize < qint64(start) + expected) {
        FILL_CRITICAL << "corrupted log: message tuncated at position" << start << "expected message size:" << expected
                    << "but got only:" << (deviceSize - start) << position.toString();
        return false;
    }
    position = CLogPosition(position.page(), position.offset(), expected);

    // A false start inside damaged bytes rarely has the end marker where its
    // length points: look there before reading the data, so that the scan
    // does not read a long stretch for every damaged byte.
    if (QIODevice *device = stream.device(); device && !device->isSequential()) {
        const qint64 here = device->pos();
        const bool seeked = device->seek(qint64(start) + HeaderSize + m_DataLength);
        const QByteArray end = seeked ? device->peek(4) : QByteArray();
        // The look ahead moved the device, and the id is read next from where the stream stood.
        device->seek(here);
        if (end != endMarker()) {
            FILL_CRITICAL << "corrupted log: invalid magic end value" << position.toString();
            return false;
        }
    }

    // A length equal to the budget is still read. Over budget, m_DataRead stays false and nothing
    // is logged here; scanNext reports the stretch it passes over.
    if (dataBudget >= 0 && m_DataLength > dataBudget) {
        m_OverBudget = true;
        return false;
    }
    if (!readExactly(stream, m_Id, IdSize)) {
        FILL_CRITICAL << "corrupted log: failed to read ID" << position.toString();
        return false;
    }
    // Set before the read, so data that turns out cut off or fails the checksum is charged to the
    // budget too.
    m_DataRead = true;
    if (!readExactly(stream, m_Data, m_DataLength)) {
        FILL_CRITICAL << "corrupted log: invalid data" << position.toString();
        return false;
    }
    if (!readExactly(stream, m_End, 4) || m_End != endMarker()) {
        FILL_CRITICAL << "corrupted log: invalid magic end value" << position.toString();
        return false;
    }
    const quint16 computed = checksum(m_Id, m_Data);
    if (computed != m_Checksum) {
        FILL_CRITICAL << "corrupted log: wrong checksum: expected:" << m_Checksum << "got:" << computed
                    << position.toString();
        return false;
    }
    return true;
}

#undef FILL_CRITICAL

// Scans from the buffer's current position. Unless a record was found and written, messageID and
// messagePosition come back empty and nextPosition is left untouched.
ATransfer::ProtocolError CLogMessage::scanNext(QIODevice &buffer, const CLogPosition &bufferPosition,
                                               const CPath &folder, CLogPosition &messagePosition,
                                               QByteArray &messageID, CLogPosition &nextPosition)
{
    messageID.clear();
    messagePosition = CLogPosition();
    qint64 start = buffer.pos();
    qint64 skipped = 0;
    qint64 budget = falseStartBudget(buffer.size());
    int stretches = 0;
    qint64 furthestClaim = 0;
    qint64 passedStart = -1;
    qint64 passed = 0;
    const auto where = [&bufferPosition](qint64 offset) {
        return CLogPosition(bufferPosition.page(), bufferPosition.offset() + offset).toString();
    };
    const auto reportPassed = [&] {
        if (passed > 0)
            ZQ_CRITICAL << "corrupted log: damaged stretch passed over unread at" << where(passedStart) << "length"
                        << passed;
    };
    QDataStream stream(&buffer);
    CLogMessage message;
    CPath file;
    for (;;) {
        if (buffer.atEnd() || start >= buffer.size()) {
            reportPassed();
            if (skipped > 0)
                ZQ_WARNING << "junk at end of file of size" << skipped << bufferPosition.toString() << buffer.size();
            return ATransfer::eProtocolNoData;
        }
        // The reasons of the first failure are logged, the rest are counted.
        if (message.fill(stream, qint32(start), bufferPosition, qMax<qint64>(budget, 0), skipped > 0)) {
            const QString name = QString::fromLatin1(message.idText());
            file = globalIDFilePath(folder, name);
            if (!file.isEmpty())
                break;
            // A record is never stored under a name from outside that is no
            // global id: it is passed over whole.
            ZQ_CRITICAL << "corrupted log: message id is no global id at" << where(start) << "length"
                        << message.idText().size();
            // The record itself is intact, so its bytes are not added to the skipped ones.
            start += message.recordSize();
        } else if (message.overBudget()) {
            // False starts have read their share: the stretch up to the
            // furthest end they claimed is passed over unread.
            const qint64 to = qMax(furthestClaim, start + 1);
            if (passedStart < 0)
                passedStart = start;
            passed += to - start;
            skipped += to - start;
            start = to;
            // The budget is refilled at most MaxPassedStretches times, which caps the data one
            // call reads for false starts; after that, starts needing more than what is left are
            // passed over.
            if (++stretches <= MaxPassedStretches)
                budget = falseStartBudget(buffer.size());
        } else {
            // Only a start whose data was read costs budget and counts as a claim; one that failed
            // earlier was cheap to reject.
            if (message.dataRead()) {
                budget -= message.dataLength();
                furthestClaim = qMax(furthestClaim, start + message.recordSize());
            }
            // Searching from start + 1 avoids finding the rejected marker again. Without another
            // marker the rest counts as skipped and the next round ends the scan.
            const qint64 next = nextStartMarker(buffer, start + 1);
            const qint64 to = next < 0 ? buffer.size() : next;
            skipped += to - start;
            start = to;
        }
        // The stream keeps its first error until reset, and it must not carry over into the next
        // fill.
        stream.resetStatus();
        if (start >= buffer.size())
            continue;
        if (!buffer.seek(start)) {
            reportPassed();
            return ATransfer::eProtocolNoData;
        }
    }
    reportPassed();
    if (skipped > 0)
        ZQ_CRITICAL << "corrupted log of length" << skipped;

    // Reached only with a verified checksum and a global id; an existing file of that id is
    // overwritten.
    CFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ZQ_CRITICAL << "Error" << out.errorString() << "opening" << file.toString();
        return ATransfer::eProtocolWritingDestination;
    }
    if (out.write(message.data()) != message.data().size()) {
        ZQ_CRITICAL << "Error" << out.errorString() << "writing" << file.toString();
        return ATransfer::eProtocolWritingDestination;
    }
    out.close();
    // The outputs are set only after the write: for a buffer at offset 1000 and a 200-byte record
    // at 40, the message is at 1040 and the next position is 1240.
    messagePosition = CLogPosition(bufferPosition.page(), bufferPosition.offset() + start, message.recordSize());
    messageID = message.id();
    nextPosition = CLogPosition(bufferPosition.page(), bufferPosition.offset() + start + message.recordSize());
    return ATransfer::eProtocolNoError;
}


#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QtGlobal>

#include "misc/CPath.h"
#include "transfer/ATransfer.h"
#include "transfer/CLogPosition.h"

// One record of a host-server log page (all numbers little-endian):
//   start marker FA 01 AB 02 | checksum (16 bits) | data length N (signed 32)
//   | message id, zero-filled to 32 bytes | N data bytes | end marker FA 02 CD FE
class CLogMessage
{
public:
    static constexpr int IdSize = 32;
    static constexpr int HeaderSize = 4 + 2 + 4 + IdSize;
    // The bytes of a record besides its data.
    static constexpr int FrameSize = HeaderSize + 4;

    static const QByteArray &startMarker();
    static const QByteArray &endMarker();

    // The record of the message; empty, with a critical line, when the id or
    // the data is empty or the id is longer than 32 bytes.
    static QByteArray serialize(const QByteArray &id, const QByteArray &data);
    // Over the 32 stored id bytes and the data: a shift-and-fold hash whose
    // fold is an arithmetic shift, folded to 16 bits.
    static quint16 checksum(const QByteArray &filledId, const QByteArray &data);

    // Reads one record that starts at `start` of the stream's device, whose
    // first byte lies at bufferPosition of the page. True for a whole record
    // with both markers and a matching checksum; every other failure but a
    // missing start marker logs why. The stream is left after the last byte
    // read.
    bool fill(QDataStream &stream, qint32 start, const CLogPosition &bufferPosition);
    // As above, for a scan through damage: a record whose data is longer
    // than dataBudget is not read (overBudget() tells), and `quiet` keeps
    // the reasons of a failure out of the log.
    bool fill(QDataStream &stream, qint32 start, const CLogPosition &bufferPosition, qint64 dataBudget, bool quiet);
    bool overBudget() const { return m_OverBudget; }
    // Whether the last fill read the record's data (and so paid for it).
    bool dataRead() const { return m_DataRead; }

    // The data bytes that records found false may make one scan read before
    // the rest of their stretch is passed over unread, and how often a scan
    // starts again with a fresh budget after such a stretch.
    static qint64 falseStartBudget(qint64 bufferSize) { return 4 * bufferSize + 1024 * 1024; }
    static constexpr int MaxPassedStretches = 3;

    // Finds the next whole record in a downloaded stretch of a page from the
    // buffer's current place, skipping damaged bytes up to the next start
    // marker and records whose id is no global id whole, and stores its data
    // as
    // <folder>/<id>. No error, eProtocolNoData (no whole record left) or
    // eProtocolWritingDestination. The buffer is left after the record.
    // Its cost is linear in the bytes scanned: false starts read at most
    // falseStartBudget data bytes, then the stretch up to the furthest end
    // they claimed is passed over unread, with one critical line.
    static ATransfer::ProtocolError scanNext(QIODevice &buffer, const CLogPosition &bufferPosition,
                                             const CPath &folder, CLogPosition &messagePosition,
                                             QByteArray &messageID, CLogPosition &nextPosition);

    quint16 storedChecksum() const { return m_Checksum; }
    qint32 dataLength() const { return m_DataLength; }
    const QByteArray &id() const { return m_Id; }
    const QByteArray &data() const { return m_Data; }
    // The id as text: its bytes up to the first zero byte.
    QByteArray idText() const;
    qint64 recordSize() const { return qint64(m_DataLength) + FrameSize; }

private:
    QByteArray m_Start;
    quint16 m_Checksum = 0;
    qint32 m_DataLength = 0;
    QByteArray m_Id;
    QByteArray m_Data;
    QByteArray m_End;
    bool m_OverBudget = false;
    bool m_DataRead = false;
};

// Serialisation speed of the event model: writing the database form,
// reading records back from one stream, and the identity digest.
//
//   bench_events [records]

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "support/CBenchCreator.h"
#include "events/CEvent.h"

namespace {

// The index goes into the name, the size and the event ID, so the records differ from one another:
// index 7 gives chapter-7.docx with a size of 123456796. The three global IDs and the fingerprint
// are the same bytes in every record.
CEvent typicalEvent(int index)
{
    CEvent event(CEvent::ET_CreateFileVersion);
    event.header.setCreator(1);
    event.setString(CEvent::AK_FilePath, QStringLiteral("/projects/report/drafts/"));
    event.setString(CEvent::AK_FileName, QStringLiteral("chapter-%1.docx").arg(index));
    event.setByteArray(CEvent::AK_FileGlobalID, QByteArray(32, 'f'));
    event.setByteArray(CEvent::AK_VersionGlobalID, QByteArray(32, 'v'));
    event.setByteArray(CEvent::AK_ParentVersionGlobalID, QByteArray(32, 'p'));
    event.setByteArray(CEvent::AK_FileFingerPrint, QByteArray(16, '\x5a'));
    event.setUInt64(CEvent::AK_FileSize, 123456789ULL + quint64(index));
    event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::currentDateTimeUtc());
    event.setDateTime(CEvent::AK_VersionCreateTime, QDateTime::currentDateTimeUtc());
    event.setUInt(CEvent::AK_FileAttributes, 32);
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    event.setUInt(CEvent::AK_EventID, uint(index));
    return event;
}

// 100000 records in 50 ms, which is 5e7 ns, come to 2000000 a second. A time of zero gives 0
// instead of a division by zero.
double perSecond(int count, qint64 nsecs)
{
    return nsecs > 0 ? count * 1e9 / double(nsecs) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Serialisation speed of the event model: the database form, reading records\n"
        "back from one stream, and the identity digest."));
    arguments.value(QStringLiteral("records"), QStringLiteral("records to write and read (default 100000)"));
    arguments.parse(app.arguments());
    const int count = int(arguments.valueNumber(0, 100000));
    CBenchCreator creator(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("bench user"));
    setEventCreatorSource(&creator);

    // The events are built before the timer starts, so the write figure leaves out the cost of
    // filling them.
    QList<CEvent> events;
    events.reserve(count);
    for (int i = 0; i < count; ++i)
        events << typicalEvent(i);

    QElapsedTimer timer;
    timer.start();
    QByteArray stream;
    for (CEvent &event : events)
        stream += event.toBinary();
    const qint64 writeNs = timer.nsecsElapsed();

    timer.restart();
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    // One reader takes the records in turn. The loop ends at the first call that returns false, so
    // a stream that breaks off early shows up as a read count below the number written, and the
    // exit code is then 1.
    CEvent reader;
    int read = 0;
    while (reader.readFrom(in))
        ++read;
    const qint64 readNs = timer.nsecsElapsed();

    timer.restart();
    for (CEvent &event : events)
        event.identityMD5();
    const qint64 md5Ns = timer.nsecsElapsed();

    printf("records: %d (%d read back), %.1f bytes each\n", count, read, double(stream.size()) / count);
    printf("write database form: %.0f records/s\n", perSecond(count, writeNs));
    // The read rate counts the records that came back, not the number asked for, so it stays true
    // when reading stopped early.
    printf("read stream:         %.0f records/s\n", perSecond(read, readNs));
    printf("identity MD5:        %.0f records/s\n", perSecond(count, md5Ns));
    // The creator is a local object whose address was handed over above, so the pointer is taken
    // back before the object is destroyed.
    setEventCreatorSource(nullptr);
    return read == count ? 0 : 1;
}

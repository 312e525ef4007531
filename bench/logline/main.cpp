// What the archiver's two trace lines per file cost at the program's default
// log level (debug): the text of an event (CEvent::toString) and a log line
// written into a log file, on a task thread with a name and an activity as
// the archiver's. Prints per second and per line, and the thread's CPU time
// (user and system, RUSAGE_THREAD) per file, which the machine's load moves
// little; run under callgrind with a small count to see instructions per
// line.
//
//   bench_logline [files] [--at-once] [--whole-out]
//
// Each file logs what the archiver logs for a small created file: the
// incoming event whole ("processing:") and the outgoing one's type and ids
// ("event out:"). The lines are collected as the archiver task collects
// them (CLogBatch) and flushed every BatchFiles files, as its batches
// commit. --at-once writes each line at once, --whole-out logs the
// outgoing event whole: both together are the lines as they were before.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#include "support/CBenchArguments.h"
#include "support/CBenchCreator.h"
#include "events/CEvent.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogBatch.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

// Small files an archiver batch holds in its 250 ms.
constexpr int BatchFiles = 400;

const QDateTime s_Created = QDateTime::fromMSecsSinceEpoch(1765767340988LL, Qt::UTC);

CEvent incomingEvent(int index)
{
    CEvent event(CEvent::ET_FS_FileCreated);
    event.header.setCreator(1);
    event.setUInt(CEvent::AK_HistoryID, uint(10000 + index));
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
    event.setUInt(CEvent::AK_EventID, uint(9999 + index));
    event.setBool(CEvent::AK_FS_IsDirectory, false);
    event.setString(CEvent::AK_FS_FilePath, QStringLiteral("/small-10000/"));
    event.setString(CEvent::AK_FS_FileName, QStringLiteral("small 10000-%1.txt").arg(index));
    event.setUInt64(CEvent::AK_FS_FileSize, 16);
    event.setDateTime(CEvent::AK_FS_FileCreateTime, s_Created);
    event.setDateTime(CEvent::AK_FS_FileModifyTime, s_Created.addMSecs(1));
    return event;
}

CEvent outgoingEvent(int index)
{
    CEvent event(CEvent::ET_CreateFileVersion);
    event.header.setCreator(1);
    event.setByteArray(CEvent::AK_EventGroupGlobalID, QByteArray("4KTK28G00000E006CAHKNKZT614XZSSG"));
    event.setString(CEvent::AK_FilePath, QStringLiteral("/small-10000/"));
    event.setString(CEvent::AK_FileName, QStringLiteral("small 10000-%1.txt").arg(index));
    event.setByteArray(CEvent::AK_FileGlobalID, QByteArray("FR9A05800000E006CAHKNKZP914XZSSE"));
    event.setByteArray(CEvent::AK_VersionGlobalID, QByteArray("X3TD3CG00000E006CAHKNKZP914XZSSF"));
    event.setByteArray(CEvent::AK_ParentVersionGlobalID, QByteArray(""));
    event.setUInt64(CEvent::AK_FileSize, 16);
    event.setByteArray(CEvent::AK_FileFingerPrint, QByteArray::fromHex("289BA6A5143C6346BC74BE58AF4B5577"));
    event.setDateTime(CEvent::AK_FileCreateTime, s_Created);
    event.setDateTime(CEvent::AK_FileTrashTime, QDateTime());
    event.setDateTime(CEvent::AK_VersionCreateTime, s_Created);
    event.setByteArray(CEvent::AK_FileCreatorID, QByteArray("DEVICE-ALICE"));
    event.setByteArray(CEvent::AK_VersionCreatorID, QByteArray("DEVICE-ALICE"));
    event.setUInt(CEvent::AK_FileAttributes, 0);
    event.setUInt(CEvent::AK_FilePermissions, 26180);
    event.setBool(CEvent::AK_FileCompressed, true);
    event.setByteArray(CEvent::AK_ResourceGlobalID, QByteArray("NTPEAU800000E006CAHKNGENA14XZQ1H"));
    event.setBool(CEvent::AK_TargetTrashed, false);
    event.setUInt(CEvent::AK_HistoryID, uint(10000 + index));
    return event;
}

// The outgoing line's text as CSpaceManager::insertEventOut builds it:
// the type and the ids.
QString outgoingIds(const CEvent &event)
{
    QString text = QStringLiteral("[CEventType::EventType (ET_CreateFileVersion)] HistoryID=")
        + QString::number(event.getUInt(CEvent::AK_HistoryID));
    const QPair<CEvent::AttributeKey, const char *> ids[] = {
        { CEvent::AK_EventGroupGlobalID, " EventGroupGlobalID=" }, { CEvent::AK_FileGlobalID, " FileGlobalID=" },
        { CEvent::AK_VersionGlobalID, " VersionGlobalID=" }, { CEvent::AK_ResourceGlobalID, " ResourceGlobalID=" } };
    for (const auto &id : ids)
        text += QLatin1String(id.second) + QString::fromLatin1(event.getByteArray(id.first));
    return text;
}

qint64 threadCpuNs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL
        + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
}

class CArchiverLikeThread : public CBasicThread
{
public:
    CArchiverLikeThread(int files, bool atOnce, bool wholeOut)
        : CBasicThread(false, QStringLiteral("CArchiverTask-1"))
        , m_Files(files)
        , m_AtOnce(atOnce)
        , m_WholeOut(wholeOut)
    {
    }

    qint64 textNs = 0;
    qint64 lineNs = 0;
    qint64 lineCpuNs = 0;
    qint64 chars = 0;

protected:
    void runMethod() override
    {
        setActivity(QStringLiteral("ASAP2"));
        QList<CEvent> in;
        QList<CEvent> out;
        for (int i = 0; i < 100; ++i) {
            in << incomingEvent(i);
            out << outgoingEvent(i);
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < m_Files; ++i)
            chars += in.at(i % 100).toString().size() + outText(out.at(i % 100)).size();
        textNs = timer.nsecsElapsed();
        timer.restart();
        const qint64 cpuBefore = threadCpuNs();
        {
            const CLogBatch lines(m_AtOnce ? CLogBatch::WriteAtOnce : CLogBatch::Collect);
            for (int i = 0; i < m_Files; ++i) {
                ZQ_TRACE << "processing:" << in.at(i % 100).toString();
                ZQ_TRACE << "event out:" << outText(out.at(i % 100));
                if ((i + 1) % BatchFiles == 0)
                    CLogBatch::flush();
            }
        }
        lineCpuNs = threadCpuNs() - cpuBefore;
        lineNs = timer.nsecsElapsed();
    }

private:
    QString outText(const CEvent &event) const { return m_WholeOut ? event.toString() : outgoingIds(event); }

    int m_Files;
    bool m_AtOnce;
    bool m_WholeOut;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "What the archiver's trace lines per file cost at the program's default log\n"
        "level: the text of an event and a log line written into a log file."));
    arguments.value(QStringLiteral("files"), QStringLiteral("files to trace (default 20000)"));
    arguments.flag(QStringLiteral("at-once"), QStringLiteral("write each line at once instead of collecting a batch's lines"));
    arguments.flag(QStringLiteral("whole-out"), QStringLiteral("log the outgoing event whole instead of its type and ids"));
    arguments.parse(app.arguments());
    const int files = int(arguments.valueNumber(0, 20000));
    const bool atOnce = arguments.isSet(QStringLiteral("at-once"));
    const bool wholeOut = arguments.isSet(QStringLiteral("whole-out"));
    CBenchCreator creator(QStringLiteral("DEVICE-ALICE"), QStringLiteral("alice"));
    setEventCreatorSource(&creator);
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("logs"));
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath(folder), CLog::eLevelDebug, CLog::eFile, false);

    CArchiverLikeThread thread(files, atOnce, wholeOut);
    thread.startThread();
    thread.wait();
    log.stop();

    const double lines = 2.0 * files;
    printf("%d files, lines %s, outgoing event %s; 2 events of %.0f characters on average each\n", files,
           atOnce ? "written at once" : "collected per batch", wholeOut ? "whole" : "by type and ids",
           thread.chars / lines);
    printf("event text alone: %.2f us an event\n", thread.textNs / 1e3 / lines);
    printf("trace line with the event's text: %.2f us a line (%.0f lines/s)\n", thread.lineNs / 1e3 / lines,
        lines * 1e9 / double(thread.lineNs));
    printf("thread CPU (user+sys) of the lines: %.2f us a file\n", thread.lineCpuNs / 1e3 / files);
    return 0;
}

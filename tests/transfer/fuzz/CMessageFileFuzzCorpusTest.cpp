/*
 * Builds the seed inputs of the message-file target and replays the kept corpus through it.
 * seeds() makes the inputs in memory, and writeSeeds() stores them only when the environment names
 * a folder, so a normal run just reads the kept files. The first byte of a seed picks the path in
 * the target: 1 hands the rest over as a message file, 0 has it encrypted there first, so no seed
 * needs the key.
 */
#include <QDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "../../core/CFakeCoreServices.h"
#include "MessageFileFuzz.h"
#include "events/CEvent.h"
#include "transfer/MessageFormat.h"

// Replays the corpus of the message-file fuzz target, so every run checks
// the inputs that once mattered without needing the fuzzer.
class CMessageFileFuzzCorpusTest : public QObject
{
    Q_OBJECT

    static QByteArray word(quint32 value)
    {
        // The byte order is fixed whatever the machine: 0x01020304 becomes 04 03 02 01.
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(value, bytes.data());
        return bytes;
    }

    // The seeds of the corpus: damaged files and a stream of every kind of
    // record.
    static QMap<QString, QByteArray> seeds()
    {
        CFakeEventCreatorSource creator;
        // The source is a local object behind a global setting, so it must be set before the
        // events are written and taken out before this function returns.
        setEventCreatorSource(&creator);
        CEvent folder(CEvent::ET_CreateDirectory);
        folder.header.setCreator(1);
        folder.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        folder.setString(CEvent::AK_FileName, QStringLiteral("docs"));
        CEvent version(CEvent::ET_NewFileVersion);
        version.header.setCreator(1);
        version.setByteArray(CEvent::AK_FileGlobalID, "FILE0000000000000000000000000001");
        version.setByteArray(CEvent::AK_ResourceGlobalID, "RES00000000000000000000000000001");
        version.setUInt64(CEvent::AK_FileSize, 12);
        version.setUInt(CEvent::AK_FileID, 4);
        CEvent local(CEvent::ET_FS_FileCreated);
        local.header.setCreator(1);
        local.setString(CEvent::AK_FS_FileName, QStringLiteral("x"));
        // Both ways of writing an event appear here, with a bare type word in the middle and a
        // complete record again at the end.
        const QByteArray stream = folder.toServerBinary() + version.toBinary() + word(CEvent::ET_Corrupted)
            + local.toBinary() + folder.toServerBinary();
        setEventCreatorSource(nullptr);
        const quint32 newer = MessageFormat::versionWord(2);
        // The keys become file names in writeSeeds(). The literal of "short" is split because the
        // letters a, b and c would otherwise count as digits of the hex escape. "newer-format" and
        // "damaged-check" share the version word, but only in the first do the check bytes belong
        // to it.
        return {
            { QStringLiteral("short"), QByteArray("\x01" "abc") },
            { QStringLiteral("no-version-word"), QByteArray("\x01" "garbage bytes of no message") },
            { QStringLiteral("newer-format"), "\x01" + word(newer) + MessageFormat::checkBytes(newer) + "later" },
            { QStringLiteral("damaged-check"), "\x01" + word(newer) + "zzzzlater" },
            { QStringLiteral("not-decryptable"), "\x01" + MessageFormat::currentVersionBytes() + QByteArray(64, 'q') },
            { QStringLiteral("empty-stream"), QByteArray(1, '\0') },
            { QStringLiteral("events"), QByteArray(1, '\0') + stream },
            { QStringLiteral("cut-events"), QByteArray(1, '\0') + stream.left(stream.size() - 7) },
        };
    }

private slots:
    // KL_WRITE_FUZZ_SEEDS=<folder> writes the seeds there, to start a
    // fuzzing corpus or refresh the kept one.
    void writeSeeds()
    {
        const QString folder = qEnvironmentVariable("KL_WRITE_FUZZ_SEEDS");
        if (folder.isEmpty())
            QSKIP("KL_WRITE_FUZZ_SEEDS is not set");
        const QMap<QString, QByteArray> all = seeds();
        for (auto it = all.begin(); it != all.end(); ++it) {
            QFile file(QDir(folder).filePath(it.key()));
            // The folder must exist already, since QFile creates the file but no folder.
            // Truncating keeps no tail of a longer old seed.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(it.value()), qint64(it.value().size()));
        }
    }

    void replayCorpus()
    {
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        const QString folder = QFINDTESTDATA("../../data/transfer/message-file-corpus");
        QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        // QDir::Files does not descend into subfolders, so the inputs under "found" are added
        // separately.
        files += QDir(folder + QStringLiteral("/found")).entryInfoList(QDir::Files);
        QVERIFY(files.size() >= 5);
        for (const QFileInfo &info : files) {
            QFile file(info.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            // A broken rule in the target calls abort() and so ends the whole test process instead
            // of failing one check.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        }
    }
};

ZQ_TEST_MAIN(CMessageFileFuzzCorpusTest)
#include "CMessageFileFuzzCorpusTest.moc"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>
#include <quazip/quazip.h>

#include "../core/CFakeCoreServices.h"
#include "../support/CGuiTest.h"
#include "CTestRegServer.h"
#include "gui/CZQLogFilesSender.h"
#include "gui/CZQLogFilesSenderThread.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/TransferMetaTypes.h"

// The log-files sender with the real zipper in the test home's logs and
// send folders, posting to the test registration server's log-upload
// responder, which records the request byte for byte.
class CZQLogFilesSenderTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    CFakeRegServer m_RegServer;
    QScopedPointer<CZQLogFilesSender> m_Sender;
    QScopedPointer<CZQLogFilesSenderThread> m_Thread;

    static QString logsPath() { return sSettings()->getLogsPath().toString(); }
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList zipEntries(const QString &path)
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip))
            return { QStringLiteral("<unreadable>") };
        QStringList names = zip.getFileNameList();
        names.sort();
        return names;
    }
    static QByteArray field(const char *name, const QByteArray &value)
    {
        return "-----------------------------7da292a20dc\r\nContent-Disposition: form-data; name=\"" + QByteArray(name)
            + "\"\r\n\r\n" + value + "\r\n";
    }

    void fill(CZQLogFilesSender &sender, const QString &zipName)
    {
        sender.reset();
        sender.setZipFileName(zipName);
        sender.setOperatingSystem(QStringLiteral("Linux"));
        sender.setVersion(QStringLiteral("3.1.0 (Build: 323)"));
        sender.setLastVersion(QStringLiteral("3.1.322"));
        sender.setUserName(QStringLiteral("alice"));
        sender.setDeviceName(QStringLiteral("alice-laptop"));
        sender.setRegistrationEmail(QStringLiteral("alice@example.org"));
        sender.setContactPerson(QStringLiteral("Alice <A&B>"));
        sender.setContactEmail(QStringLiteral("a<b>@example.org"));
        sender.setContactTel(QStringLiteral("+41 1"));
        sender.setLanguage(QStringLiteral("en"));
        sender.setUsb(false);
        sender.setDescription(QStringLiteral("Sync <stops> & hangs"));
        sender.setSpaceUrls({ QStringLiteral("https://bob:secret@host/s/1"), QStringLiteral("zq2://host/s/2") });
    }
    void startThread()
    {
        m_Thread.reset(new CZQLogFilesSenderThread);
        QSignalSpy started(m_Sender.data(), &CZQLogFilesSender::started);
        connect(m_Thread.data(), &CBasicThread::threadStarted, m_Sender.data(), &CZQLogFilesSender::onStart);
        connect(m_Thread.data(), &CBasicThread::threadFinished, m_Sender.data(), &CZQLogFilesSender::onFinished);
        QVERIFY(m_Thread->startThread(m_Sender.data()));
        QTRY_COMPARE(started.count(), 1);
    }
    void invoke(const char *slot) { QMetaObject::invokeMethod(m_Sender.data(), slot, Qt::QueuedConnection); }
    QJsonArray uploads()
    {
        QJsonArray list;
        for (const QJsonValue &request : m_Server.requests()) {
            if (request.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/logupload"))
                list.append(request);
        }
        return list;
    }
    static QByteArray header(const QJsonObject &request, const QString &name)
    {
        for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray()) {
            if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return pair.toArray().at(1).toString().toLatin1();
        }
        return QByteArray();
    }

private slots:
    void initTestCase()
    {
        registerTransferMetaTypes();
        QVERIFY(m_Server.start(QStringLiteral("reg")));
        m_RegServer.m_LogUploadUrl = CTransferUrl(QStringLiteral("http://127.0.0.1:%1/logupload").arg(m_Server.port()));
        ICoreRegServer::install(&m_RegServer);
    }
    void cleanupTestCase() { ICoreRegServer::install(nullptr); }
    void init()
    {
        QDir(logsPath()).removeRecursively();
        writeFile(logsPath() + QStringLiteral("/MainThread.log"), "log line\n");
        writeFile(logsPath() + QStringLiteral("/.rotating/MainThread-2.log"), "rotated\n");
        m_Server.clearRequests();
        m_Server.respond(QStringLiteral("/logupload"), 200, "ok");
        m_Sender.reset(new CZQLogFilesSender);
    }
    void cleanup()
    {
        if (m_Thread)
            m_Thread->terminateThread(1000);
        QCoreApplication::sendPostedEvents();
        m_Thread.reset();
        m_Sender.reset();
    }

    // info.txt, the archive (logs tree with hidden entries, existing
    // attachments by name) and the posted form byte for byte.
    void prepareAndSend()
    {
        const QString attachment = QDir::temp().filePath(QStringLiteral("kl-attachment-%1.txt").arg(QCoreApplication::applicationPid()));
        const QString gone = attachment + QStringLiteral(".gone");
        writeFile(attachment, "attached");
        writeFile(gone, "soon gone");
        fill(*m_Sender, QStringLiteral("korvalink-logs_20261214_101500.zip"));
        m_Sender->setAttachments({ CPath(attachment), CPath(gone) });
        QFile::remove(gone);
        startThread();

        QSignalSpy zipped(m_Sender.data(), &CZQLogFilesSender::zipFinished);
        QSignalSpy zipError(m_Sender.data(), &CZQLogFilesSender::zipError);
        invoke("onProcess");
        QTRY_COMPARE(zipped.count(), 1);
        QCOMPARE(zipError.count(), 0);

        const QByteArray expectedInfo = "-------------------------------------\r\n"
                                        "Korvalink Support Request Information\r\n"
                                        "-------------------------------------\r\n"
                                        "Version:           \t3.1.0 (Build: 323)\r\n"
                                        "Last Version:      \t3.1.322\r\n"
                                        "Operating System:  \tLinux\r\n"
                                        "USB:               \tfalse\r\n"
                                        "Language:          \ten\r\n"
                                        "Device Name:       \talice-laptop\r\n"
                                        "User Name:         \talice\r\n"
                                        "Registration Email:\talice@example.org\r\n"
                                        "Space URLS:        \t\r\n\thttps://bob@host/s/1\r\n\tzq2://host/s/2\r\n"
                                        "-------------------------------------\r\n";
        QCOMPARE(readFile(logsPath() + QStringLiteral("/info.txt")), expectedInfo);
        const QString archive = m_Sender->archivePath().toString();
        QCOMPARE(zipEntries(archive),
                 QStringList({ QFileInfo(attachment).fileName(), QStringLiteral("logs/"), QStringLiteral("logs/.rotating/"),
                               QStringLiteral("logs/.rotating/MainThread-2.log"), QStringLiteral("logs/MainThread.log"),
                               QStringLiteral("logs/info.txt") }));
        const QByteArray archiveBytes = readFile(archive);

        QSignalSpy done(m_Sender.data(), &CZQLogFilesSender::doRequestFinished);
        invoke("onSend");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(done.first().at(0).toBool(), false);
        const QJsonArray posted = uploads();
        QCOMPARE(posted.size(), 1);
        const QJsonObject request = posted.first().toObject();
        QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(header(request, QStringLiteral("Content-Type")),
                 QByteArray("multipart/form-data; boundary=---------------------------7da292a20dc"));
        const QByteArray expectedBody =
            field("OS", "Linux") + field("version", "3.1.0 (Build: 323)") + field("lastVersion", "3.1.322")
            + field("userName", "alice") + field("deviceName", "alice-laptop")
            + field("registrationEmail", "alice@example.org") + field("contactPerson", "Alice &lt;A&amp;B&gt;")
            + field("contactEmail", "a<b>@example.org") + field("contactTel", "+41 1") + field("language", "en")
            + field("usb", "false") + field("description", "Sync &lt;stops&gt; &amp; hangs")
            + field("sentByZQClient", "yes")
            + "-----------------------------7da292a20dc\r\nContent-Disposition: form-data; name=\"fileUpload_1\"; "
              "filename=\"korvalink-logs.zip\"\r\nContent-Type: application/zip\r\n\r\n"
            + archiveBytes + "\r\n-----------------------------7da292a20dc--";
        QCOMPARE(QByteArray::fromBase64(request.value(QStringLiteral("raw")).toString().toLatin1()), expectedBody);

        // Closing the dialog ends the thread; the archive goes with it.
        QSignalSpy finished(m_Sender.data(), &CZQLogFilesSender::finished);
        m_Thread->terminateThread(1000);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!QFile::exists(archive));
        QVERIFY(QFile::exists(logsPath() + QStringLiteral("/info.txt")));
        QFile::remove(attachment);
    }

    // Without the logs nothing is zipped and the form has no file part.
    void withoutLogs()
    {
        fill(*m_Sender, QStringLiteral("none.zip"));
        m_Sender->setIncludeLogs(false);
        startThread();
        QSignalSpy done(m_Sender.data(), &CZQLogFilesSender::doRequestFinished);
        invoke("onProcess");
        invoke("onSend");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QVERIFY(!QFile::exists(m_Sender->archivePath().toString()));
        const QByteArray body =
            QByteArray::fromBase64(uploads().first().toObject().value(QStringLiteral("raw")).toString().toLatin1());
        QVERIFY(body.endsWith(field("sentByZQClient", "yes") + "-----------------------------7da292a20dc--"));
        QVERIFY(!body.contains("fileUpload_1"));
    }

    // Failures: a value holding the boundary and an archive that cannot be
    // read post nothing; a failing upload is reported with its status; an
    // existing archive fails the zip with code 0.
    void failures()
    {
        fill(*m_Sender, QStringLiteral("twice.zip"));
        m_Sender->setContactTel(QStringLiteral("x---------------------------7da292a20dcy"));
        m_Sender->setIncludeLogs(false);
        startThread();
        QSignalSpy failed(m_Sender.data(), &CZQLogFilesSender::sendLogsFailed);
        invoke("onSend");
        QTRY_COMPARE(failed.count(), 1);

        m_Sender->setContactTel(QString());
        m_Sender->setIncludeLogs(true);
        invoke("onSend"); // no archive was made
        QTRY_COMPARE(failed.count(), 2);
        QCOMPARE(uploads().size(), 0);

        QSignalSpy zipped(m_Sender.data(), &CZQLogFilesSender::zipFinished);
        QSignalSpy zipError(m_Sender.data(), &CZQLogFilesSender::zipError);
        invoke("onProcess");
        QTRY_COMPARE(zipped.count(), 1);
        invoke("onProcess"); // the archive exists already
        QTRY_COMPARE(zipError.count(), 1);
        QCOMPARE(zipError.first().at(0).toUInt(), 0u);

        m_Server.respond(QStringLiteral("/logupload"), 500, "broken");
        QSignalSpy done(m_Sender.data(), &CZQLogFilesSender::doRequestFinished);
        invoke("onSend");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(done.first().at(1).value<CHTTPImpl::CStatus>().httpStatus, 500);
    }

    // Closing during an upload that gets no answer aborts it in the worker
    // thread; the thread ends in time and no result arrives.
    void closingDuringUpload()
    {
        m_Server.respond(QStringLiteral("/logupload"), 200, QByteArray(), QStringLiteral("stall"));
        fill(*m_Sender, QStringLiteral("stalled.zip"));
        m_Sender->setIncludeLogs(false);
        startThread();
        QSignalSpy sending(m_Sender.data(), &CZQLogFilesSender::sending);
        QSignalSpy done(m_Sender.data(), &CZQLogFilesSender::doRequestFinished);
        invoke("onSend");
        QTRY_COMPARE(sending.count(), 1);
        QTRY_COMPARE(uploads().size(), 1);
        m_Sender->abortUpload();
        m_Thread->terminateThread(1000);
        QVERIFY(m_Thread->isFinished());
        QCoreApplication::processEvents();
        QCOMPARE(done.count(), 0);
    }

    // An abort stops the compression; ending the thread deletes the archive.
    void abortDuringCompression()
    {
        fill(*m_Sender, QStringLiteral("aborted.zip"));
        startThread();
        QSignalSpy zipError(m_Sender.data(), &CZQLogFilesSender::zipError);
        m_Sender->abortZip();
        invoke("onProcess");
        QTRY_VERIFY(zipError.count() >= 1); // the abort is reported
        const QString archive = m_Sender->archivePath().toString();
        QSignalSpy finished(m_Sender.data(), &CZQLogFilesSender::finished);
        m_Thread->terminateThread(1000);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!QFile::exists(archive));
    }
};

ZQ_GUI_TEST_MAIN(CZQLogFilesSenderTest)
#include "CZQLogFilesSenderTest.moc"

/*
 * Checks how a Space turns its phase, flags, server status and transfer results into a status
 * text, code and icon, and which signals, scheduler calls and database changes follow. makeSpace()
 * inserts a row, loads a Space straight from it without a registry and attaches a recording
 * scheduler. failure(), success() and restoreRequest() build the transfer results that are fed to
 * the Space, and compareStatus() reads the outcome. The data-driven tests fix the order in which
 * competing conditions win, so their rows are best read as one sequence. Each test gets its own
 * database and services double, and cleanup() removes a test's clock before the last Spaces go.
 */
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "misc/CManualClock.h"
#include "transfer/ATransfer.h"

namespace {

// The doubles, with one real Space reachable through the Spaces double.
class CStatusTestServices : public CFakeCoreServices
{
public:
    QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) override
    {
        // With no Space set, or for another ID, the plain double answers as usual, so tests that
        // don't set m_Space are unaffected.
        if (m_Space && m_Space->getSpaceID() == spaceId)
            return m_Space;
        return CFakeCoreServices::getSpace(spaceId);
    }

    // Holds a share of the Space, which therefore outlives the test function and is released when
    // cleanup() deletes the services.
    QSharedPointer<ICoreSpace> m_Space;
};

// The scheduler's calls as "asap 100000" or "cancel 100000" (task bit in hex).
QStringList callTexts(const CRecordingScheduler &scheduler)
{
    QStringList texts;
    // Base 16 without a prefix, the same form as QString::number(bit, 16), which the tests use to
    // build the expected entries.
    for (const CRecordingScheduler::Call &call : scheduler.m_Calls)
        texts << QStringLiteral("%1 %2").arg(call.what).arg(call.bit, 0, 16);
    return texts;
}

// A failed request: a network error without reply, or a host-server reply.
ATransfer failure(QNetworkReply::NetworkError networkError, int httpCode = 0, qint32 errorCode = 0,
                  quint32 serverStatus = 0)
{
    // With the defaults there is no HTTP code and no server reply, just the network error. Mind
    // the order: this function takes the error code before the server status, while
    // setHostServerReply() and restoreRequest() take the status first.
    ATransfer result(ATransfer::ePutLog);
    result.setHttpStatus(networkError, httpCode, QStringLiteral("POST"), QString());
    result.setHostServerReply(serverStatus, errorCode, QString());
    return result;
}

ATransfer success()
{
    // Uses the same job as failure(), so that a success and a failure in a row differ in their
    // outcome and not in their job.
    ATransfer result(ATransfer::ePutLog);
    result.setHttpStatus(QNetworkReply::NoError, 200, QStringLiteral("POST"), QString());
    return result;
}

ATransfer restoreRequest(quint32 serverStatus, qint32 errorCode, quint64 restoreID, const QString &position)
{
    // HTTP 200 without a network error: what makes this a failure is the server status or the
    // error code alone. The restore ID and the log position it belongs to are added on top.
    ATransfer result = failure(QNetworkReply::NoError, 200, errorCode, serverStatus);
    result.setRestore(restoreID, position);
    return result;
}

} // namespace

class CSpaceStatusTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // New for each test, because tests change the login state and the reachable Space in it, and
    // neither may carry over to the next one.
    CStatusTestServices *m_Services = nullptr;
    CRecordingScheduler m_Scheduler;

    // A started Space, loaded from its row, its tasks recorded.
    QSharedPointer<CSpace> makeSpace(int phase = CSpace::P_ACTIVE, int mode = CSpace::M_Normal)
    {
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, quint32(phase), 0, mode, QStringLiteral("Original"),
                             encryptFor(m_Services->m_UserName, "https://host/space"),
                             "GLOBAL000000000000000000000001", QStringLiteral("/data/Work"), QString(), 10,
                             encryptFor(m_Services->m_UserName, "a2V5"), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        // Built directly, so no registry knows this Space. A test in which other code must find it
        // by ID has to put it into m_Services->m_Space.
        QSharedPointer<CSpace> space(new CSpace(id));
        CDBQuery row = api.getSpace(id);
        // The query must have run and must have a row before it is loaded; otherwise the caller
        // gets a null pointer.
        if (!row.isActive() || !row.next() || !space->loadFromRow(row))
            return {};
        space->setStarted(true);
        space->setTaskScheduler(&m_Scheduler);
        // Starting the Space may already have scheduled something. Clearing the list here means a
        // test sees the calls it caused itself.
        m_Scheduler.m_Calls.clear();
        return space;
    }

    static void compareStatus(const CSpace &space, const QString &text, int code, CSpace::Icon icon)
    {
        // -1 is not an expected code in any row, so a code that was not written shows up. The icon
        // starts as I_OK because an unknown phase leaves it untouched, and its row expects just
        // that. A failing QCOMPARE leaves this helper but not the calling test, which runs on and
        // is still reported as failed.
        int gotCode = -1;
        CSpace::Icon gotIcon = CSpace::I_OK;
        QCOMPARE(space.getStatus(gotCode, gotIcon), text);
        QCOMPARE(gotCode, code);
        QCOMPARE(gotIcon, icon);
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CStatusTestServices;
        CSwitchBoard::instance();
        m_Scheduler.m_Calls.clear();
    }

    void cleanup()
    {
        // A test's clock lived on its stack: the Spaces released here must
        // not read it any more.
        CClock::install(nullptr);
        delete m_Services;
        m_Services = nullptr;
    }

    // ---- status text, code and icon

    // By phase, without flags; a phase of its own status ignores the flags.
    void statusByPhase_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<CSpace::Icon>("icon");
        const int normal = CSpace::M_Normal;
        const int meta = CSpace::M_Meta;
        struct Row {
            QList<int> phases;
            const char *text;
            int code;
            CSpace::Icon icon;
        };
        // The text alone does not identify a state: "Leaving Space" has code 3 in phases 8 and 12
        // but a different icon, and "Space Deleted" has code 1 in phase 14 and code 2 in phase 22.
        // This is why all three values are compared.
        const Row rows[] = {
            { { 0, 2 }, "Joining Space", 4, CSpace::I_DISABLED },
            { { 1, 3, 6, 7 }, "Recovering Space", 5, CSpace::I_DISABLED },
            { { 4, 24, 26 }, "Restoring/removing local files", 6, CSpace::I_DISABLED },
            { { 8, 9 }, "Leaving Space", 3, CSpace::I_ARCHIVED },
            { { 10, 11, 16, 25 }, "Space Archived", 3, CSpace::I_ARCHIVED },
            { { 12, 13 }, "Leaving Space", 3, CSpace::I_DELETED },
            { { 14, 15, 17, 20, 21, 100 }, "Space Deleted", 1, CSpace::I_DELETED },
            { { 18, 19 }, "Deleting Space on Server", 2, CSpace::I_DELETED },
            { { 22 }, "Space Deleted", 2, CSpace::I_DELETED },
        };
        for (const Row &row : rows) {
            for (int phase : row.phases)
                QTest::addRow("phase %d", phase) << phase << normal << false << QString::fromLatin1(row.text)
                                                 << row.code << row.icon;
        }
        // These two phases have no text of their own. Read-only decides text and code, 7 instead
        // of 0, while the meta mode decides the icon: a read-only meta Space reports code 7 but
        // keeps I_META_ONLY.
        for (int phase : { 5, 23 }) {
            QTest::addRow("phase %d", phase) << phase << normal << false << "OK" << 0 << CSpace::I_OK;
            QTest::addRow("phase %d meta", phase) << phase << meta << false << "OK" << 0 << CSpace::I_META_ONLY;
            QTest::addRow("phase %d read only", phase)
                << phase << normal << true << "Space is Read Only" << 7 << CSpace::I_READONLY;
            QTest::addRow("phase %d meta read only", phase)
                << phase << meta << true << "Space is Read Only" << 7 << CSpace::I_META_ONLY;
        }
        // No status of its own: the icon stays what the caller had.
        QTest::newRow("unknown phase") << 50 << normal << false << QString() << 14 << CSpace::I_OK;
    }

    void statusByPhase()
    {
        QFETCH(int, phase);
        QFETCH(int, mode);
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(CSpace::Icon, icon);
        QSharedPointer<CSpace> space = makeSpace(phase, mode);
        QVERIFY(space);
        space->setReadOnly(readOnly);
        compareStatus(*space, text, code, icon);
        // The shorter getter must agree with getStatus() on text and icon.
        CSpace::Icon textIcon = CSpace::I_OK;
        QCOMPARE(space->getStatusText(textIcon), text);
        QCOMPARE(textIcon, icon);
        // Flags only count in phases that use the server.
        space->changeStatusFlagsLocked(CSpace::SF_SpaceKeyUnreadable, true);
        // The expectation follows the macro, so the table needs no column for it. In phase 8, for
        // example, the unreadable key has to leave "Leaving Space" alone if the macro excludes
        // that phase; in a phase it includes, code 8 replaces whatever was there, even "OK".
        if (!SERVER_USAGE_PHASE(phase))
            compareStatus(*space, text, code, icon);
        else
            compareStatus(*space, "Cannot read Space key, wrong user?", 8, CSpace::I_ERROR);
    }

    // In a phase that uses the server, the first matching line decides.
    void statusByFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<bool>("transferEnabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<CSpace::Icon>("icon");
        // Beats four conditions at once: the upgrade flag 0x2, offline 0x20, the server status
        // 0x10 and the switched-off transfer. The next rows form a chain, each pairing its own
        // flag with the one that wins in the row after it.
        QTest::newRow("key") << 0x8 + 0x2 + 0x20 << 0x10 << false << "Cannot read Space key, wrong user?" << 8
                             << CSpace::I_ERROR;
        // 0x2 wins over 0x100. The following row shows 0x100 winning over 0x1, and the one after
        // that 0x1 winning over 0x80, so swapping two neighbours in the order breaks a row.
        QTest::newRow("upgrade") << 0x2 + 0x100 << 0 << true << "Upgrade Required" << 10 << CSpace::I_ERROR;
        QTest::newRow("volume full") << 0x100 + 0x1 << 0 << true << "Korvalink Data Volume Full" << 11
                                     << CSpace::I_ERROR;
        QTest::newRow("path") << 0x1 + 0x80 << 0 << true << "Space Path Not Found" << 12 << CSpace::I_ERROR;
        // The local flag 0x80 comes before the decrypting error 0x40 and also before the server's
        // own lack of space, status 0x10.
        QTest::newRow("disk") << 0x80 + 0x40 << 0x10 << true << "No Disk Free Space" << 13 << CSpace::I_ERROR;
        // A server status can outrank a local flag: 0x10 wins over both offline, 0x20, and the
        // decrypting error, 0x40.
        QTest::newRow("server out of space") << 0x20 + 0x40 << 0x10 << true << "Out of disk space on Server" << 14
                                             << CSpace::I_ERROR;
        QTest::newRow("server disabled") << 0 << 0x100 << true << "Space disabled by service provider" << 14
                                         << CSpace::I_DISABLED;
        // Here it is the other way round: the local flag 0x40 wins over the read-only server
        // status 0x80, so code 14 appears and not 7.
        QTest::newRow("server read only and decrypt") << 0x40 << 0x80 << true << "Error while decrypting Space data"
                                                      << 14 << CSpace::I_ERROR;
        // Offline, 0x20, hides the monitoring error 0x200, which the next row shows on its own.
        QTest::newRow("offline") << 0x20 + 0x200 << 0 << true << "Offline" << 16 << CSpace::I_OFFLINE;
        QTest::newRow("monitoring") << 0x200 << 0 << true << "Error monitoring Space in file system" << 14
                                    << CSpace::I_ERROR;
        // A set bit without a text of its own still counts as an error, and it comes before the
        // switched-off transfer.
        QTest::newRow("unnamed bit") << 0x4 << 0 << false << "Error caused synchronisation stop" << 14
                                     << CSpace::I_ERROR;
        // The same server status 0x80 as in the next row. With the transfer off the user reads
        // code 15, with it on code 7.
        QTest::newRow("transfer off") << 0 << 0x80 << false << "Synchronisation Off" << 15 << CSpace::I_NO_SYNC;
        QTest::newRow("server read only") << 0 << 0x80 << true << "Space is Read Only" << 7 << CSpace::I_READONLY;
        QTest::newRow("nothing") << 0 << 0 << true << "OK" << 0 << CSpace::I_OK;
    }

    void statusByFlags()
    {
        QFETCH(int, flags);
        QFETCH(int, serverStatus);
        QFETCH(bool, transferEnabled);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(CSpace::Icon, icon);
        QSharedPointer<CSpace> space = makeSpace();
        // The Space is in the active phase by default, so flags and server status count. The three
        // inputs are set separately, and the status is read once all are in place.
        QVERIFY(space->setTransferEnabled(transferEnabled));
        space->changeStatusFlagsLocked(quint32(flags), true);
        space->setServerStatus(serverStatus);
        compareStatus(*space, text, code, icon);
    }

    void networkErrorTextIsTheStatus()
    {
        QSharedPointer<CSpace> space = makeSpace();
        QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
        // One call sets two flags, the error and offline. The text wins over "Offline", so the
        // code is 14 and not 16.
        space->setNetworkError(QStringLiteral("Host gone"), true);
        QCOMPARE(space->getStatusFlags(), quint32(CSpace::SF_NetworkError | CSpace::SF_Offline));
        QCOMPARE(space->getNetworkErrorText(), QStringLiteral("Host gone"));
        compareStatus(*space, "Host gone", 14, CSpace::I_ERROR);
        // The same text and offline state again must not be announced, so the count stays at 1.
        // The empty text with false then clears both flags with a single signal.
        space->setNetworkError(QStringLiteral("Host gone"), true);
        QCOMPARE(modified.count(), 1);
        space->setNetworkError(QString(), false);
        QCOMPARE(space->getStatusFlags(), 0u);
        QCOMPARE(modified.count(), 2);
    }

    // ---- transfer results

    void failedRequests_data()
    {
        // In flagsBefore and flags, 0x10 means that there is a network error text and 0x20 that
        // the Space is offline. A result replaces these two bits and leaves the others as they
        // were.
        QTest::addColumn<int>("flagsBefore");
        QTest::addColumn<ATransfer>("result");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<int>("code");
        QTest::addColumn<CSpace::Icon>("icon");
        QTest::newRow("host not found") << 0 << failure(QNetworkReply::HostNotFoundError) << 0x20 << QString()
                                        << "Offline" << 16 << CSpace::I_OFFLINE;
        // 0x80 was set before and stays, the failure adds 0x20, which gives 0xA0. The status shows
        // the disk problem because that one ranks higher.
        QTest::newRow("offline behind no disk space")
            << 0x80 << failure(QNetworkReply::HostNotFoundError) << 0xA0 << QString() << "No Disk Free Space" << 13
            << CSpace::I_ERROR;
        // The Space was offline, but a proxy that answers proves a connection: 0x20 goes and 0x10
        // comes with the text.
        QTest::newRow("proxy authentication")
            << 0x20 << failure(QNetworkReply::ProxyAuthenticationRequiredError) << 0x10
            << "Proxy Authentication Failed" << "Proxy Authentication Failed" << 14 << CSpace::I_ERROR;
        QTest::newRow("proxy unknown") << 0 << failure(QNetworkReply::UnknownProxyError) << 0x10
                                       << "Unable to connect to Proxy" << "Unable to connect to Proxy" << 14
                                       << CSpace::I_ERROR;
        QTest::newRow("authentication") << 0 << failure(QNetworkReply::AuthenticationRequiredError, 401) << 0x10
                                        << "Access to Content Denied" << "Access to Content Denied" << 14
                                        << CSpace::I_ERROR;
        QTest::newRow("resend") << 0 << failure(QNetworkReply::ContentReSendError, 400) << 0x10
                                << "Failed to Access Content" << "Failed to Access Content" << 14 << CSpace::I_ERROR;
        QTest::newRow("not found") << 0 << failure(QNetworkReply::ContentNotFoundError, 404) << 0x10
                                   << "Content Not Found" << "Content Not Found" << 14 << CSpace::I_ERROR;
        QTest::newRow("protocol") << 0 << failure(QNetworkReply::ProtocolFailure) << 0x10
                                  << "Communications Protocol Failure" << "Communications Protocol Failure" << 14
                                  << CSpace::I_ERROR;
        // The server's error code speaks before the network error.
        QTest::newRow("server error") << 0x20
                                      << failure(QNetworkReply::HostNotFoundError, 200,
                                                 ATransfer::eHostServerErrorSpaceDisabled)
                                      << 0x10 << "Space has been disabled" << "Space has been disabled" << 14
                                      << CSpace::I_ERROR;
        // A 302 without a network error is neither a success nor a known failure, so it gets the
        // general text.
        QTest::newRow("redirect") << 0 << failure(QNetworkReply::NoError, 302) << 0x10 << "Unknown network error"
                                  << "Unknown network error" << 14 << CSpace::I_ERROR;
        // A network error without a text of its own clears the old one.
        QTest::newRow("cancelled") << 0x30 << failure(QNetworkReply::OperationCanceledError) << 0 << QString()
                                   << "OK" << 0 << CSpace::I_OK;
    }

    void failedRequests()
    {
        QFETCH(int, flagsBefore);
        QFETCH(ATransfer, result);
        QFETCH(int, flags);
        QFETCH(QString, errorText);
        QFETCH(QString, statusText);
        QFETCH(int, code);
        QFETCH(CSpace::Icon, icon);
        QSharedPointer<CSpace> space = makeSpace();
        // Splits flagsBefore between two setters. 0x30 becomes the text "old" plus offline, with
        // nothing left for the next line; 0x80 gives no text and not offline, and reaches the
        // Space through the mask ~0x30.
        space->setNetworkError(flagsBefore & 0x10 ? QStringLiteral("old") : QString(), flagsBefore & 0x20);
        space->changeStatusFlagsLocked(quint32(flagsBefore) & ~0x30u, true);
        QVERIFY(result.isError());
        // Starts as true so that setTransferResult() has to write false itself; a variable it left
        // alone would fail the check.
        bool restoreIDReset = true;
        space->setTransferResult(result, restoreIDReset);
        QVERIFY(!restoreIDReset);
        QCOMPARE(space->getStatusFlags(), quint32(flags));
        QCOMPARE(space->getNetworkErrorText(), errorText);
        compareStatus(*space, statusText, code, icon);
    }

    void successKeepsOnlyOutOfDiskSpaceOnServer()
    {
        QSharedPointer<CSpace> space = makeSpace();
        bool restoreIDReset = false;
        // The error code is 0, so the server status 0x10 | 0x20 = 0x30 is what makes this a
        // failure, and it is stored as a whole.
        space->setTransferResult(failure(QNetworkReply::NoError, 200, 0, 0x10 | 0x20), restoreIDReset);
        QCOMPARE(space->getServerStatus(), 0x30);
        space->setNetworkError(QStringLiteral("Host gone"), true);
        space->setTransferResult(success(), restoreIDReset);
        // The success drops 0x20 and keeps 0x10, since a request that went through does not prove
        // that the server has space again. The local error and offline flags are cleared too.
        QCOMPARE(space->getServerStatus(), 0x10);
        QCOMPARE(space->getStatusFlags(), 0u);
        compareStatus(*space, "Out of disk space on Server", 14, CSpace::I_ERROR);
        // A disabled Space, 0x100, is different: the next success removes the status completely.
        space->setServerStatus(0x100);
        space->setTransferResult(success(), restoreIDReset);
        QCOMPARE(space->getServerStatus(), 0);
        compareStatus(*space, "OK", 0, CSpace::I_OK);
    }

    void restoreRequests_data()
    {
        // The server can ask for a restore by status 0x200 or by error code -25018. Either is
        // accepted if its log position is not older than the Space's own, and is treated as an
        // ordinary failure otherwise.
        QTest::addColumn<ATransfer>("result");
        QTest::addColumn<QString>("spacePosition");
        QTest::addColumn<bool>("reset");
        // The position matches up to the part after the colon, which must not make the request
        // look older.
        QTest::newRow("status, same position") << restoreRequest(0x200, 0, 77, "3_100") << "3_100:20" << true;
        QTest::newRow("error code, later page") << restoreRequest(0, -25018, 77, "4_0") << "3_100" << true;
        QTest::newRow("log not read yet") << restoreRequest(0x200, 0, 77, "0_0") << QString() << true;
        // The numbers are compared as numbers: 99 is less than 100, although "3_99" sorts after
        // "3_100" as text. In the next row the first number decides, so 2_500 is older than 3_0.
        QTest::newRow("older restore") << restoreRequest(0x200, 0, 77, "3_99") << "3_100" << false;
        QTest::newRow("older, error code") << restoreRequest(0, -25018, 77, "2_500") << "3_0" << false;
    }

    void restoreRequests()
    {
        QFETCH(ATransfer, result);
        QFETCH(QString, spacePosition);
        QFETCH(bool, reset);
        QSharedPointer<CSpace> space = makeSpace();
        QVERIFY(space->setLogPosition(spacePosition, true));
        const qint64 oldRestoreID = space->getRestoreID();
        // An old error and the offline state are set first, so that the checks below can tell
        // whether the result has replaced them.
        space->setNetworkError(QStringLiteral("old"), true);
        bool restoreIDReset = false;
        space->setTransferResult(result, restoreIDReset);
        QCOMPARE(restoreIDReset, reset);
        // Read from the table as well, because the new ID must be in the row and not just in the
        // object.
        const qint64 stored =
            dbtest::scalar(QStringLiteral("SELECT RestoreID FROM tbl_space WHERE ID = %1").arg(space->getSpaceID()))
                .toLongLong();
        // An accepted restore is not an error: ID 77 is taken over, and the server status and both
        // old flags are gone.
        if (reset) {
            QCOMPARE(space->getRestoreID(), qint64(77));
            QCOMPARE(stored, qint64(77));
            QCOMPARE(space->getServerStatus(), 0);
            QCOMPARE(space->getStatusFlags(), 0u);
        } else {
            // Reported as the failure it is.
            QCOMPARE(space->getRestoreID(), oldRestoreID);
            QCOMPARE(stored, oldRestoreID);
            QCOMPARE(space->getServerStatus(), int(result.getHostServerStatus()));
            // An error code becomes the network error flag 0x10, whereas a status alone sets no
            // flag and is kept as server status. Both ways remove the old offline state.
            QCOMPARE(space->getStatusFlags(), result.getHostServerErrorCode() != 0 ? 0x10u : 0u);
            QCOMPARE(space->getStatusText(), result.getHostServerStatus() != 0
                         ? QStringLiteral("Restore on Server: Recover Required")
                         : QStringLiteral("Space disabled, client side recovery required"));
        }
    }

    void restoreIdThatCannotBeStoredIsAFailure()
    {
        QSharedPointer<CSpace> space = makeSpace();
        const qint64 oldRestoreID = space->getRestoreID();
        bool restoreIDReset = false;
        // Makes the database fail while the ID is being stored. The countdown is set back to 0
        // before the first check, so a failing check can't leave it armed for later database
        // calls.
        CDBConnection::current()->setFailureCountdown(1);
        space->setTransferResult(restoreRequest(0, -25018, 77, "1_0"), restoreIDReset);
        CDBConnection::current()->setFailureCountdown(0);
        // The object must keep the old ID when the row could not be changed, and the request is
        // then shown as the error it came with.
        QVERIFY(!restoreIDReset);
        QCOMPARE(space->getRestoreID(), oldRestoreID);
        QCOMPARE(space->getNetworkErrorText(), QStringLiteral("Space disabled, client side recovery required"));
    }

    void deletedOnServerFailsOutgoingRecordsOncePerGate()
    {
        QVERIFY(sHistory()->initHistory());
        CManualClock clock(1000000000);
        CClock::install(&clock);
        QSharedPointer<CSpace> space = makeSpace();
        const quint32 id = space->getSpaceID();
        // Makes the Space reachable by its ID through the services double, for code that looks it
        // up and does not hold it.
        m_Services->m_Space = space;
        auto insertOutgoing = [id] {
            quint32 historyID = 0;
            sHistory()->insertHistoryEvent(id, History::H_GUI, 3, 120, 0, QByteArray(), "Work", "alice", "/s",
                                           QString(), 0, 0, historyID, 0.0);
            return historyID;
        };
        auto status = [](quint32 historyID) {
            return dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_history WHERE ID = %1").arg(historyID))
                .toInt();
        };
        const quint32 first = insertOutgoing();
        QVERIFY(first);
        // Status 0x10 must leave the record at 120. It takes 0x4, which arrives through a transfer
        // result here and through setServerStatus() further down, to turn it into 170.
        space->setServerStatus(0x10);
        QCOMPARE(status(first), 120);
        bool restoreIDReset = false;
        space->setTransferResult(failure(QNetworkReply::NoError, 200, 0, 0x4), restoreIDReset);
        QCOMPARE(space->getServerStatus(), 0x4);
        QCOMPARE(status(first), 170);
        const quint32 second = insertOutgoing();
        // 79999 ms after the first reaction the gate is still closed; the further 1 ms makes 80000
        // and opens it. The status is 0x4 all the time, so the reaction depends on the report and
        // not on a change of the value.
        clock.advance(79999);
        space->setServerStatus(0x4);
        QCOMPARE(status(second), 120);
        clock.advance(1);
        space->setServerStatus(0x4);
        QCOMPARE(status(second), 170);
    }

    void equalResultsAreLoggedOnce()
    {
        QSharedPointer<CSpace> space = makeSpace();
        CLogCapture log;
        // The same object is printed twice, and the second call must stay silent.
        const ATransfer offline = failure(QNetworkReply::HostNotFoundError);
        space->printDebugResult(offline);
        space->printDebugResult(offline);
        QCOMPARE(log.count(QStringLiteral("HostNotFoundError")), 1);
        // The first success after a failure, and only that one.
        space->printDebugResult(success());
        space->printDebugResult(success());
        QCOMPARE(log.count(QStringLiteral("(POST,200)")), 1);
        // A success of another job is no news either while the last result was a success, so the
        // count stays at 1.
        ATransfer otherSuccess = success();
        otherSuccess.setJob(ATransfer::eGetBlob);
        space->printDebugResult(otherSuccess);
        QCOMPARE(log.count(QStringLiteral("(POST,200)")), 1);
    }

    // A task reports results while the GUI reads the status: the texts
    // change under the write lock only (ThreadSanitizer watches this).
    void resultsAndStatusTextFromTwoThreads()
    {
        QSharedPointer<CSpace> space = makeSpace();
        const ATransfer proxy = failure(QNetworkReply::ProxyAuthenticationRequiredError);
        const ATransfer offline = failure(QNetworkReply::HostNotFoundError);
        // Ends the reading loop. It is atomic because one thread writes it while the other reads
        // it.
        std::atomic<bool> done { false };
        QThread *task = QThread::create([&] {
            for (int i = 0; i < 2000; ++i) {
                bool restoreIDReset = false;
                // Even rounds report offline, odd ones the proxy error, so each of the 2000 rounds
                // changes the flags and the error text under the reader.
                const ATransfer &result = i % 2 ? proxy : offline;
                space->setTransferResult(result, restoreIDReset);
                space->printDebugResult(result);
            }
            done = true;
        });
        task->start();
        // "OK" is possible until the first result has arrived. The error text may be empty, as it
        // is while offline, or the complete proxy text.
        const QStringList expected { "Proxy Authentication Failed", "Offline", "OK" };
        // Deviations are collected and compared after the thread has ended. A check inside the
        // loop would return on failure and destroy locals that the thread still uses by reference.
        QStringList unexpected;
        while (!done) {
            const QString text = space->getStatusText();
            if (!expected.contains(text))
                unexpected << text;
            const QString errorText = space->getNetworkErrorText();
            if (!errorText.isEmpty() && errorText != expected.first())
                unexpected << errorText;
        }
        QVERIFY(task->wait(60000));
        delete task;
        QCOMPARE(unexpected, QStringList());
    }

    // ---- flags and their reactions

    void dataVolumeFullMovesTheDownloader()
    {
        QSharedPointer<CSpace> space = makeSpace();
        const QString downloader = QString::number(CTask::TT_Downloader, 16);
        QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
        // Setting the flag has to cancel the downloader, and clearing it has to start it as soon
        // as possible, as the last call recorded. Setting it twice is announced once.
        space->setStatusFlags(CSpace::SF_DataVolumeFull);
        // The archive tasks are re-evaluated as well.
        QVERIFY(callTexts(m_Scheduler).contains("cancel " + downloader));
        QVERIFY(!callTexts(m_Scheduler).contains("asap " + downloader));
        space->setStatusFlags(CSpace::SF_DataVolumeFull);
        QCOMPARE(modified.count(), 1);
        space->clearStatusFlags(CSpace::SF_DataVolumeFull);
        QCOMPARE(callTexts(m_Scheduler).last(), "asap " + downloader);
        QCOMPARE(modified.count(), 2);
        // Other flags leave the downloader alone.
        m_Scheduler.m_Calls.clear();
        // Set and cleared again to cover both directions; neither may touch the downloader,
        // whatever other tasks are called.
        space->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        space->clearStatusFlags(CSpace::SF_NoDiskFreeSpace);
        const QStringList calls = callTexts(m_Scheduler);
        QVERIFY(!calls.contains("asap " + downloader) && !calls.contains("cancel " + downloader));
    }

    void clearingAFlagThatIsNotSetDoesNothing()
    {
        QSharedPointer<CSpace> space = makeSpace();
        // Set before the spy exists, so that the count covers just the clearing. The scheduler
        // list also has to be empty, which means that setting a flag this way causes no scheduler
        // calls.
        space->changeStatusFlagsLocked(CSpace::SF_NoDiskFreeSpace, true);
        QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
        space->clearStatusFlags(CSpace::SF_DataVolumeFull);
        QCOMPARE(space->getStatusFlags(), quint32(CSpace::SF_NoDiskFreeSpace));
        QCOMPARE(modified.count(), 0);
        QVERIFY(m_Scheduler.m_Calls.isEmpty());
    }

    void upgradeRequiredIsSetOnce()
    {
        QSharedPointer<CSpace> space = makeSpace();
        QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
        // Called twice on purpose: a flag already set is no change and must not be signalled
        // again.
        space->setUpgradeRequired();
        space->setUpgradeRequired();
        QCOMPARE(space->getStatusFlags(), quint32(CSpace::SF_UpgradeRequired));
        QCOMPARE(modified.count(), 1);
        QCOMPARE(space->getStatusText(), QStringLiteral("Upgrade Required"));
    }

    void onlineNeedsALogin_data()
    {
        QTest::addColumn<int>("loginState");
        QTest::addColumn<bool>("online");
        QTest::newRow("no login") << int(ICoreRegServer::LS_NoLogin) << false;
        QTest::newRow("not activated") << int(ICoreRegServer::LS_NotActivated) << false;
        QTest::newRow("password wrong") << int(ICoreRegServer::LS_PasswordWrong) << false;
        QTest::newRow("user disabled") << int(ICoreRegServer::LS_UserDisabled) << false;
        // The one state that counts as online; the four before it each stand for a login that is
        // absent or was refused.
        QTest::newRow("logged in") << int(ICoreRegServer::LS_LoggedIn) << true;
    }

    void onlineNeedsALogin()
    {
        QFETCH(int, loginState);
        QFETCH(bool, online);
        QSharedPointer<CSpace> space = makeSpace();
        // Changed after the Space was made, so isOnline() has to ask for the current state and not
        // one remembered from loading.
        m_Services->m_LoginState = loginState;
        QCOMPARE(space->isOnline(), online);
        space->updateTransferTasks();
        const QString poller = QString::number(CTask::TT_StatisticsPoller, 16);
        // Being online starts the statistics poller, being offline cancels it. Other tasks may be
        // in the list as well, so it is searched and not compared as a whole.
        QVERIFY(callTexts(m_Scheduler).contains((online ? "asap " : "cancel ") + poller));
        // The login alone is not enough.
        QVERIFY(space->setTransferEnabled(false));
        QVERIFY(!space->isOnline());
    }
};

ZQ_TEST_MAIN(CSpaceStatusTest)
#include "CSpaceStatusTest.moc"

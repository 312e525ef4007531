/*
 * Sends requests through a TLS forwarder placed in front of a test server, once with the
 * forwarder's certificate trusted and once without. The setup prepares the settings file, server
 * and certificate that both data rows share, while each row builds its own forwarder and access
 * object. The trusted row goes on to a second request on the same access object; the other ends
 * once the refusal is checked.
 */
#include <QtTest>

#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "CTlsForwarder.h"
#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "core/CTaskManager.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"
#include "transfer/CServerTrustStore.h"

// The registration server behind https: a certificate the client verifies
// vouches for the server key and for answers sent in clear; without it the
// client takes neither. The server's key fingerprints are listed nowhere.
class CRegServerAccessTlsTest : public QObject
{
    Q_OBJECT

private:
    CTestRegServer m_Server;
    // Holds the settings file as well as the certificate files; QTemporaryDir removes them when
    // the test object is destroyed.
    QTemporaryDir m_Certificates;
    QSslCertificate m_Certificate;
    QSslKey m_Key;
    CRecordingLog m_Log;

private slots:
    void initTestCase()
    {
        m_Log.start();
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        // Trusted certificates are kept in the settings file.
        QVERIFY(m_Certificates.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Certificates.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Server.start(QStringLiteral("tlshome")));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("tlshome")));
        QVERIFY(CScriptedHttpServer::makeCertificate(m_Certificates.path(), QStringLiteral("localhost"), true,
                                                     &m_Certificate, &m_Key));
    }

    void cleanupTestCase()
    {
        m_Server.stop();
        sTaskManager()->stop();
        m_Log.stop();
    }

    void serverKeyAndClearAnswer_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("verified certificate") << true;
        QTest::newRow("certificate not verified") << false;
    }
    void serverKeyAndClearAnswer()
    {
        QFETCH(bool, trusted);
        // A separate name per row keeps the key lookup honest: the trusted row runs first and
        // leaves its key in the cache, so a shared name would make keyExist return true in the
        // second row, where false is expected.
        const QString name = trusted ? QStringLiteral("tlshome") : QStringLiteral("tlsother");
        CTlsForwarder tls(m_Certificate, m_Key, m_Server.port());
        QVERIFY(tls.start());
        if (trusted)
            CServerTrustStore::trustCertificate(QStringLiteral("127.0.0.1"), tls.serverPort(), m_Certificate);
        // Both records outlive a row. Without clearing, requests from the trusted row would break
        // the zero count expected in the other.
        m_Server.clearRequests();
        m_Log.clear();

        CRegServerAccess access;
        access.init(name, CRegServerAccess::serverKeyName(name), CTransferUrl(tls.baseUrl() + QStringLiteral("/reg/")),
                    CCryptoSecrets::keyStorePassword());
        const int first = access.sendAuthorized("getinfo", QByteArray());
        QCOMPARE(WOLQCache::instance()->keyExist(CRegServerAccess::serverKeyName(name), 0), trusted);
        if (!trusted) {
            // A nonzero result alone could come from some other failure, so the log and the empty
            // request list must also show a refusal before anything reached the server.
            QVERIFY(first != 0);
            QVERIFY(m_Log.contains(QStringLiteral("refused")));
            QCOMPARE(m_Server.requests().size(), 0);
            return;
        }
        QCOMPARE(first, 0);

        // An answer in clear to an encrypted request counts over verified https.
        QVERIFY(m_Server.addRule(QStringLiteral("getinfo"),
                                 QJsonObject { { "mode", "clear" },
                                               { "body", "<korvalink><intresult>0</intresult></korvalink>" } }));
        QString reply;
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray(), &reply), 0);
        QVERIFY(reply.contains(QStringLiteral("<intresult>0</intresult>")));
        // The log was last cleared before the first request, so this covers both.
        QVERIFY(!m_Log.contains(QStringLiteral("unencrypted answer to an encrypted request")));
    }
};

ZQ_TEST_MAIN(CRegServerAccessTlsTest)
#include "CRegServerAccessTlsTest.moc"

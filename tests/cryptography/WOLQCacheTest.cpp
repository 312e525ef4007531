/*
 * Exercises the key store: creating, saving, reloading, installing and removing keys, and
 * encrypting and decrypting messages with them. initTestCase() puts a short and an RSA key for
 * dev::eu1 into m_Device, and many later tests read that store, its file or its exported keys.
 * Tests that add or remove keys for good therefore open stores of their own, under other file
 * names in the shared temporary directory. Changes tried on m_Device after the start are expected
 * to fail, and its two records must stay as they are.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "../events/CLogCapture.h"
#include "CCryptoTestHelpers.h"
#include "CFileSizeLimit.h"
#include "CTestEnvironment.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CSAsymKey.h"
#include "cryptography/CSBase64.h"
#include "cryptography/WOLQCache.h"
#include "fs/CFSLock.h"

using namespace CryptoTest;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray storePassword()
{
    return CCryptoSecrets::keyStorePassword();
}

} // namespace

class WOLQCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createsAndReloads();
    void encryptsForNamedKeys();
    void installsPublicKeys();
    void removesKeysOfOneName();
    void findNewestPrefersLongKeys();
    void damagedStoreKeepsGoodRecords();
    void decryptFailures_data();
    void decryptFailures();
    void readsTheHeadOfACutMessage_data();
    void readsTheHeadOfACutMessage();
    void failedSaveKeepsTheOldStore();
    void refusesBeforeInit();
    void processesKeepEachOthersKeys();
    void refusesLinkedStore();
    void numbersNeverWrap();
    void startRemovesStaleCopies();

private:
    QString path(const QString &name) const { return m_Dir.filePath(name); }
    bool open(WOLQCache &cache, const QString &name);

    // Declared before m_Device and so destroyed after it: the directory, which QTemporaryDir
    // removes with its contents, outlives the store that works in it.
    QTemporaryDir m_Dir;
    WOLQCache m_Device;
};

// Sets the path before init(), which loads the file found there; a file that does not exist yet
// gives an empty store, not an error.
bool WOLQCacheTest::open(WOLQCache &cache, const QString &name)
{
    cache.setPath(path(name));
    CSError error;
    return cache.init(error);
}

void WOLQCacheTest::initTestCase()
{
    QVERIFY(open(m_Device, QStringLiteral("device.keys")));
    QCOMPARE(m_Device.entryCount(), 0);
    CSError error;
    // The order of the two calls fixes what later tests look for: the short key gets number 1 and
    // version 1000, the 3072-bit key number 2 and version 2000.
    QVERIFY2(m_Device.createKey(QStringLiteral("dev::eu1"), false, 256, error), error.text());
    QVERIFY2(m_Device.createKey(QStringLiteral("dev::eu1"), true, 3072, error), error.text());
}

void WOLQCacheTest::createsAndReloads()
{
    const QByteArray file = readAll(path(QStringLiteral("device.keys")));
    // One record is number, name, date and Base64 text, each closed by a semicolon, then CR LF.
    // The Base64 part may run over several lines of up to 76 characters, so splitting the file at
    // LF gives more parts than there are records.
    const QRegularExpression record(QStringLiteral(
        "^(\\d+);dev::eu1;\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.00;([A-Za-z0-9+/=]{1,76}\\r\\n)*[A-Za-z0-9+/=]{1,76};\\r\\n"));
    const QList<QByteArray> records = file.split('\n');
    QCOMPARE(records.size() > 2, true);
    QRegularExpressionMatch first = record.match(QString::fromLatin1(file));
    QVERIFY(first.hasMatch());
    QCOMPARE(first.captured(1), QStringLiteral("1"));
    QVERIFY(file.contains("\n2;dev::eu1;"));
    // Only the owner may read and write the file, which holds private keys. Qt reports the same
    // two rights again as User, for the user running the test.
    QCOMPARE(QFile::permissions(path(QStringLiteral("device.keys"))),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    CSError error;
    // Names are compared without regard to case, so a new short key for DEV::eu1 collides with
    // version 1000 of dev::eu1. The message shows the name as the caller wrote it.
    QVERIFY(!m_Device.createKey(QStringLiteral("DEV::eu1"), false, 256, error));
    QCOMPARE(error.toString(), QStringLiteral("Key 'DEV::eu1', version 1000, already exists"));

    WOLQCache reloaded;
    QVERIFY(open(reloaded, QStringLiteral("device.keys")));
    QCOMPARE(reloaded.entryCount(), 2);
    CSVarchar newest, shortKey;
    QVERIFY2(reloaded.exportPublicKeys(QStringLiteral("dev::eu1"), newest, shortKey, error), error.text());
    QVERIFY(shortKey.toByteArray().startsWith("-----BEGIN WOLQ PUBLIC KEY BLOCK-----\r\nVersion: 1.0\r\n"));
    QVERIFY(newest.toByteArray().startsWith("-----BEGIN WOLQ PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n"));
    QVERIFY(reloaded.keyExist(QStringLiteral("dev::eu1"), 2000));
    QVERIFY(!reloaded.keyExist(QStringLiteral("dev::eu1"), 3000));

    QVERIFY(!reloaded.exportPublicKeys(QStringLiteral("nobody"), newest, shortKey, error));
    QCOMPARE(error.toString(), QStringLiteral("Key 'nobody' not found"));
}

void WOLQCacheTest::encryptsForNamedKeys()
{
    CSError error;
    const QByteArray data = pattern(500);
    // The newest key of the name is the RSA key (version 2000).
    const CSVarchar message = m_Device.encryptForKey(QStringLiteral("dev::eu1"), data.constData(), data.size(), error);
    QVERIFY2(!message.isEmpty(), error.text());
    // The message names the key by its number, closed by '#'; decryptMessage() finds the private
    // key through that code.
    QVERIFY(message.toByteArray().contains("Key-Code: 2#\r\n"));
    QCOMPARE(m_Device.decryptMessage(message, storePassword().constData(), error).toByteArray(), data);

    QVERIFY(m_Device.encryptForKey(QStringLiteral("nobody"), "x", 1, error).isEmpty());
    QCOMPARE(error.toString(), QStringLiteral("Key 'nobody' not found"));
}

void WOLQCacheTest::installsPublicKeys()
{
    CSError error;
    CSVarchar newest, shortKey;
    QVERIFY(m_Device.exportPublicKeys(QStringLiteral("dev::eu1"), newest, shortKey, error));

    WOLQCache peer;
    QVERIFY(open(peer, QStringLiteral("peer.keys")));
    QVERIFY(peer.createKey(QStringLiteral("own"), false, 256, error));
    const QByteArray before = readAll(path(QStringLiteral("peer.keys")));
    // The key block carries its owner's name, which must match the name given. A mismatch stores
    // nothing, so the count and the file stay as they were.
    QVERIFY(!peer.installKey(QStringLiteral("someone"), shortKey, error));
    QCOMPARE(error.toString(), QStringLiteral("Install error: 'someone' != 'dev::eu1'"));
    QCOMPARE(peer.entryCount(), 1);
    QCOMPARE(readAll(path(QStringLiteral("peer.keys"))), before);

    QVERIFY2(peer.installKey(QStringLiteral("dev::eu1"), shortKey, error), error.text());
    QVERIFY2(peer.installKey(QStringLiteral("dev::eu1"), newest, error), error.text());
    // Name and version together identify a key: versions 1000 and 2000 of dev::eu1 stand side by
    // side, but a second 2000 is refused.
    QVERIFY(!peer.installKey(QStringLiteral("dev::eu1"), newest, error));
    QCOMPARE(error.code(), -29733);
    QVERIFY(!peer.installKey(QStringLiteral("bad;name"), newest, error));

    // The peer encrypts for the device with the installed keys; the device
    // decrypts with its own private keys.
    const CSVarchar message = peer.encryptForKey(QStringLiteral("dev::eu1"), "hello", 5, error);
    QVERIFY2(!message.isEmpty(), error.text());
    QCOMPARE(m_Device.decryptMessage(message, storePassword().constData(), error).toByteArray(), QByteArray("hello"));
}

void WOLQCacheTest::removesKeysOfOneName()
{
    WOLQCache cache;
    QVERIFY(open(cache, QStringLiteral("remove.keys")));
    CSError error;
    QVERIFY(cache.createKey(QStringLiteral("a"), false, 256, error));
    QVERIFY(cache.createKey(QStringLiteral("b"), false, 256, error));
    QVERIFY(cache.createKey(QStringLiteral("c"), false, 256, error));
    QVERIFY(cache.removeKeys(QStringLiteral("B"), error));
    QVERIFY(cache.removeKeys(QStringLiteral("b"), error)); // none left: still true
    QCOMPARE(cache.entryCount(), 2);
    const QByteArray file = readAll(path(QStringLiteral("remove.keys")));
    // The numbers left are not closed up: a and c keep 1 and 3. Messages name a key by its number,
    // so renumbering would cut existing messages off from their keys.
    QVERIFY(file.startsWith("1;a;"));
    QVERIFY(file.contains("\n3;c;"));
    QVERIFY(!file.contains(";b;"));
}

void WOLQCacheTest::findNewestPrefersLongKeys()
{
    WOLQCache cache;
    QVERIFY(open(cache, QStringLiteral("versions.keys")));
    QVERIFY(cache.addEntry(1, QStringLiteral("k"), CSVarchar("Version: 1.0\r\n")));
    QVERIFY(cache.addEntry(2, QStringLiteral("k"), CSVarchar("Version: 1.5\r\n")));
    // Version 1.5, added after 1.0, does not displace it, so a choice by the highest version would
    // fail here. Only the 2.0 key added below takes precedence over the first one.
    const WOLQCache::Entry *entry = cache.findNewest(QStringLiteral("K"));
    QVERIFY(entry);
    QCOMPARE(entry->number, 1);
    // The entry is no longer used after release(), which follows each successful find before the
    // cache is used again.
    cache.release();
    QVERIFY(cache.addEntry(3, QStringLiteral("k"), CSVarchar("Version: 2.0\r\n")));
    entry = cache.findNewest(QStringLiteral("k"));
    QVERIFY(entry);
    QCOMPARE(entry->number, 3);
    cache.release();
    QVERIFY(!cache.findNewest(QStringLiteral("other")));
}

void WOLQCacheTest::damagedStoreKeepsGoodRecords()
{
    const QByteArray good = readAll(path(QStringLiteral("device.keys")));
    // The first semicolon followed by CR LF ends record 1, as Base64 text holds no semicolon;
    // adding 3 takes these characters into the copied part.
    const int firstEnd = good.indexOf(";\r\n") + 3;
    QByteArray damaged = good.left(firstEnd);        // record 1, intact
    damaged += "7;empty;01/01/2020 00:00:00.00;;\r\n"; // no block: skipped
    damaged += "x;bad number;date;QUJD;\n";           // skipped
    damaged += good.mid(firstEnd);                    // record 2, intact
    damaged += "9;three fields only;\r\n";            // ends the loading
    damaged += "10;after;01/01/2020 00:00:00.00;QUJD;\r\n";
    QFile file(path(QStringLiteral("damaged.keys")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    WOLQCache cache;
    QVERIFY(open(cache, QStringLiteral("damaged.keys")));
    QCOMPARE(cache.entryCount(), 2);
    QVERIFY(cache.keyExist(QStringLiteral("dev::eu1"), 1000));
    QVERIFY(cache.keyExist(QStringLiteral("dev::eu1"), 2000));
    // Version 0 matches a key of any version, so this shows that the record behind the broken one
    // was not loaded at all.
    QVERIFY(!cache.keyExist(QStringLiteral("after"), 0));
}

void WOLQCacheTest::decryptFailures_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("passPhrase");
    QTest::addColumn<QString>("error");
    const QByteArray body("\r\n\r\nQUJD\r\n-----END WOLQ MESSAGE-----\r\n");
    QTest::newRow("no key code") << QByteArray("-----BEGIN WOLQ MESSAGE-----") + body << storePassword()
                                 << "Private key code not found";
    // Code 0 is refused as invalid, since numbers in a store start at 1. Code 99 is a possible
    // number that no key here has, which gives a different message.
    QTest::newRow("code 0") << QByteArray("Key-Code: 0#") + body << storePassword()
                            << "Private key with code '0' invalid";
    QTest::newRow("unknown code") << QByteArray("Key-Code: 99#") + body << storePassword()
                                  << "Private key with code '99' not found";
}

void WOLQCacheTest::decryptFailures()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, passPhrase);
    QFETCH(QString, error);
    CSError result;
    // The pass phrase is the right one in every row, so the failure comes from the key code alone.
    QVERIFY(m_Device.decryptMessage(CSVarchar(block.constData()), passPhrase.constData(), result).isEmpty());
    QCOMPARE(result.code(), -29734);
    QCOMPARE(result.toString(), error);
}

void WOLQCacheTest::readsTheHeadOfACutMessage_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("atLeast");
    // One RSA-3072 piece holds 342 plain bytes in 386 bytes, 515 in Base64.
    QTest::newRow("header only") << 80 << 0;
    QTest::newRow("within the first piece") << 400 << 0;
    // 2400 / 515 is about 4.7 and 4003 / 515 about 7.8. Header and line breaks take up part of
    // that, so these two rows ask only for 3 and 6 complete pieces, 1026 and 2052 bytes.
    QTest::newRow("a few pieces") << 2400 << 3 * 342;
    QTest::newRow("mid-line") << 4003 << 6 * 342;
    QTest::newRow("whole message") << -1 << 20000;
}

// Of a message of which only the first bytes arrived, the plain text of its
// complete pieces is read; their order and content are the message's own.
void WOLQCacheTest::readsTheHeadOfACutMessage()
{
    QFETCH(int, cut);
    QFETCH(int, atLeast);
    CSError error;
    const QByteArray data = pattern(20000);
    const QByteArray message
        = m_Device.encryptForKey(QStringLiteral("dev::eu1"), data.constData(), data.size(), error).toByteArray();
    QVERIFY2(!message.isEmpty(), error.text());
    const QByteArray head = cut < 0 ? message : message.left(cut);
    const QByteArray plain = m_Device.decryptMessageHead(head, storePassword().constData(), error).toByteArray();
    // With no complete piece the result is empty and the error is set.
    if (atLeast == 0) {
        QVERIFY(plain.isEmpty());
        QVERIFY(error.isError());
        return;
    }
    QVERIFY2(plain.size() >= atLeast, QByteArray::number(plain.size()).constData());
    // Either side may be the longer one, so both are cut to the common length. The size check
    // above keeps a result that is too short from passing here.
    QCOMPARE(plain.left(data.size()), data.left(plain.size()));
}

void WOLQCacheTest::failedSaveKeepsTheOldStore()
{
    CSError error;
    const CSVarchar message = m_Device.encryptForKey(QStringLiteral("dev::eu1"), "x", 1, error);
    QVERIFY(m_Device.decryptMessage(message, "wrong password", error).isEmpty());
    QVERIFY(error.isError());

    const QString file = path(QStringLiteral("device.keys"));
    const QByteArray before = readAll(file);
    const int count = m_Device.entryCount();
    {
        // Half the present file size is too little for a store with one more key, so the write
        // fails part of the way. The inner block ends the life of the limit before the next case.
        CFileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
        QVERIFY(!m_Device.createKey(QStringLiteral("another"), false, 256, error));
        QCOMPARE(error.code(), -1);
    }
    {
        // Another process writing the store holds its lock: one log line.
        CFSLock writer(CPath(file + QStringLiteral(".lock")));
        QVERIFY(writer.lockExclusive());
        // The lock stays held throughout, so a wait of 200 ms keeps the test short. The default is
        // put back at once because other tests share m_Device.
        m_Device.getDumpFile().setLockTimeout(200);
        CLogCapture log;
        QVERIFY(!m_Device.createKey(QStringLiteral("another"), false, 256, error));
        m_Device.getDumpFile().setLockTimeout(DumpFile::DefaultLockTimeoutMs);
        QCOMPARE(error.code(), -1);
        QCOMPARE(log.messages().size(), 1);
        QVERIFY(log.messages().first().contains(QStringLiteral("device.keys.lock")));
    }
    // After both failures the file is the old one byte for byte, and the key that could not be
    // saved is not left in memory either.
    QCOMPARE(readAll(file), before);
    QCOMPARE(m_Device.entryCount(), count);
    QVERIFY(m_Device.keyExist(QStringLiteral("dev::eu1"), 1000));
}

void WOLQCacheTest::refusesBeforeInit()
{
    WOLQCache cache;
    cache.setPath(path(QStringLiteral("never.keys")));
    CSError error;
    // Setting the path is not enough: until init() has run, creating and encrypting are refused
    // with the same code.
    QVERIFY(!cache.createKey(QStringLiteral("x"), false, 256, error));
    QCOMPARE(error.code(), -29737);
    QCOMPARE(error.toString(), QStringLiteral("WOLQ not initialized"));
    QVERIFY(cache.encryptForKey(QStringLiteral("x"), "a", 1, error).isEmpty());
    QCOMPARE(error.code(), -29737);
}

// Two stores on one file stand for two processes that both loaded it: each
// save merges what the other wrote meanwhile.
void WOLQCacheTest::processesKeepEachOthersKeys()
{
    WOLQCache first, second;
    QVERIFY(open(first, QStringLiteral("shared.keys")));
    QVERIFY(open(second, QStringLiteral("shared.keys")));
    CSError error;
    QVERIFY2(first.createKey(QStringLiteral("a"), false, 256, error), error.text());
    QVERIFY2(first.createKey(QStringLiteral("gone"), false, 256, error), error.text());
    // Both stores loaded an empty file, so by its own memory the second would number b as 1. The
    // number is taken after the merge under the lock, when a is 1 and gone is 2, which makes b 3
    // and the key installed last 4.
    QVERIFY2(second.createKey(QStringLiteral("b"), false, 256, error), error.text());
    // The second store learnt of this key when it saved b. Its next save must not write the
    // removed key back, which the check for it after reloading shows.
    QVERIFY2(first.removeKeys(QStringLiteral("gone"), error), error.text());
    QVERIFY2(second.installKey(QStringLiteral("dev::eu1"), [this] {
        CSVarchar newest, shortKey;
        CSError exportError;
        m_Device.exportPublicKeys(QStringLiteral("dev::eu1"), newest, shortKey, exportError);
        return shortKey;
    }(), error), error.text());

    WOLQCache reloaded;
    QVERIFY(open(reloaded, QStringLiteral("shared.keys")));
    QCOMPARE(reloaded.entryCount(), 3);
    for (const auto &item : { qMakePair(QStringLiteral("a"), 1), qMakePair(QStringLiteral("b"), 3),
                              qMakePair(QStringLiteral("dev::eu1"), 4) }) {
        const WOLQCache::Entry *entry = reloaded.find(item.first, 0);
        QVERIFY2(entry, qPrintable(item.first));
        QCOMPARE(entry->number, item.second);
        reloaded.release();
    }
    QVERIFY(!reloaded.keyExist(QStringLiteral("gone"), 0));

    // The key that got its number under the lock carries that number as its
    // code: messages for it find it.
    const CSVarchar message = reloaded.encryptForKey(QStringLiteral("b"), "for b", 5, error);
    QVERIFY(message.toByteArray().contains("Key-Code: 3#"));
    QCOMPARE(second.decryptMessage(message, storePassword().constData(), error).toByteArray(), QByteArray("for b"));
    // The first store learnt of b with its next save.
    QVERIFY(first.keyExist(QStringLiteral("b"), 1000));
}

void WOLQCacheTest::refusesLinkedStore()
{
    const QString target = path(QStringLiteral("elsewhere"));
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("not a key store");
    precious.close();
    QVERIFY(QFile::link(target, path(QStringLiteral("linked.keys"))));

    WOLQCache linked;
    linked.setPath(path(QStringLiteral("linked.keys")));
    CSError error;
    QVERIFY(!linked.init(error));
    QCOMPARE(error.code(), -1);

    // A link put in place after loading is refused by the save.
    WOLQCache later;
    // init() accepts a path with no file, so the link can appear after loading. The save must
    // neither write through it nor replace it: the target keeps its text and the link is still a
    // link.
    QVERIFY(open(later, QStringLiteral("later.keys")));
    QVERIFY(QFile::link(target, path(QStringLiteral("later.keys"))));
    QVERIFY(!later.createKey(QStringLiteral("x"), false, 256, error));
    QCOMPARE(error.code(), -1);
    QCOMPARE(readAll(target), QByteArray("not a key store"));
    QVERIFY(QFileInfo(path(QStringLiteral("later.keys"))).isSymLink());
}

void WOLQCacheTest::numbersNeverWrap()
{
    const QByteArray good = readAll(path(QStringLiteral("device.keys")));
    const int firstEnd = good.indexOf(";\r\n") + 3;
    // Record 1 renumbered to the highest number there is; numbers beyond it
    // are not numbers.
    QByteArray store = "2147483647" + good.mid(good.indexOf(';'), firstEnd - good.indexOf(';'));
    store += "2147483648" + good.mid(good.indexOf(';'), firstEnd - good.indexOf(';'));
    QFile file(path(QStringLiteral("full.keys")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(store);
    file.close();

    WOLQCache cache;
    QVERIFY(open(cache, QStringLiteral("full.keys")));
    QCOMPARE(cache.entryCount(), 1);
    CSError error;
    QVERIFY(!cache.createKey(QStringLiteral("new"), false, 256, error));
    QCOMPARE(error.toString(), QStringLiteral("No free key number left in the key store"));
    CSVarchar newest, shortKey;
    QVERIFY(m_Device.exportPublicKeys(QStringLiteral("dev::eu1"), newest, shortKey, error));
    // This installs the key of version 2000, because the store already holds version 1000 of the
    // name and the short key would be a duplicate.
    QVERIFY(!cache.installKey(QStringLiteral("dev::eu1"), newest, error));
    QCOMPARE(error.toString(), QStringLiteral("No free key number left in the key store"));
    QCOMPARE(cache.entryCount(), 1);
    // The refused changes do not write the file, so even the record skipped on loading is still in
    // it.
    QCOMPARE(readAll(path(QStringLiteral("full.keys"))), store);

    // A code of 20 digits exceeds the range of int. It is reported as invalid, with the digits as
    // written, and not reduced to some other number.
    const QByteArray code = "Key-Code: 99999999999999999999#\r\n\r\nQUJD\r\n";
    QVERIFY(cache.decryptMessage(CSVarchar(code.constData()), storePassword().constData(), error).isEmpty());
    QCOMPARE(error.toString(), QStringLiteral("Private key with code '99999999999999999999' invalid"));
}

void WOLQCacheTest::startRemovesStaleCopies()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("stale"))));
    const QString copy = path(QStringLiteral("stale/WOLQ.Keys.Xy12Zw"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("an old copy of the keys");
    // Flushing comes first because data written after setFileTime() would renew the time, and the
    // file must still be open for the call. Dated two days back, the copy counts as stale when
    // init() runs.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    file.close();

    WOLQCache cache;
    QVERIFY(open(cache, QStringLiteral("stale/WOLQ.Keys")));
    QVERIFY(!QFile::exists(copy));
}

ZQ_TEST_MAIN(WOLQCacheTest)
#include "WOLQCacheTest.moc"

/*
 * Checks the numbered image table of CIconProvider against the embedded resource tree, and how
 * pictures are loaded and cached. registrations() gives number and path pairs, and several tests
 * walk through them, leaving out 2, 3 and 359, which are registered but yield no picture. Creating
 * a provider registers the resources, so each test that loads one makes its own first. The decode
 * counter belongs to the class and not to a provider, so tests compare it with the value read just
 * before.
 */
#include <QDirIterator>
#include <QImageReader>
#include <QSet>
#include <QtTest>

#include "CGuiTest.h"
#include "ZQ2DataModules/CIconProvider.h"

using Icons::CIconProvider;

class CIconProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void table();
    void resourceTreeHoldsTheNamedFiles();
    void unregisteredGiveNothing_data();
    void unregisteredGiveNothing();
    void registeredLoad();
    void imageSizes_data();
    void imageSizes();
    void applicationIconIsIco();
    void iconThenPixmapDecodesOnce();
    void splashAndTray();
};

void CIconProviderTest::table()
{
    const QVector<QPair<int, QString>> table = CIconProvider::registrations();
    // Numbers 0 to 359 are 360 values; less the 18 gaps below that leaves 342. The table has one
    // row more because 102 is registered twice.
    QCOMPARE(table.size(), 343);
    QSet<int> numbers;
    for (const auto &entry : table)
        numbers.insert(entry.first);
    QCOMPARE(numbers.size(), 342);
    for (int gap : { 9, 24, 29, 39, 89, 99, 153, 156, 169, 187, 219, 230, 235, 251, 268, 275, 284, 358 })
        QVERIFY2(!numbers.contains(gap), qPrintable(QString::number(gap)));
    for (int n : numbers)
        QVERIFY2(n >= 0 && n <= 359, qPrintable(QString::number(n)));

    // 102 twice: the PNG first, replaced by the ICO form; 359 last.
    QStringList paths102;
    for (const auto &entry : table) {
        if (entry.first == 102)
            paths102 << entry.second;
    }
    QCOMPARE(paths102, QStringList({ ":/images/icons/images/korvalink_app_icon.png",
                                     ":/images/icons/icns/korvalink_app_icon.ico" }));
    QCOMPARE(table.last().first, 359);
    QVERIFY(table.last().second.startsWith(":/blobs/blobs/"));

    // A few rows that pin the numbering down.
    const QHash<int, QString> spot = { { 0, ":/backgrounds/backgrounds/content_balken.png" },
                                       { 23, ":/flags/icons/images/flags/uk.png" },
                                       { 51, ":/files/icons/files/korvalink/default_default.png" },
                                       { 93, ":/folders/icons/folders/default.png" },
                                       { 113, ":/images/icons/images/logo/korvalink_logo.png" },
                                       { 121, ":/images/icons/images/busy.png" },
                                       { 134, ":/images/icons/images/osx_lock.png" },
                                       { 152, ":/images/icons/images/display_corner_selection.png" },
                                       { 218, ":/searchfilter/icons/buttons/searchfilter/search_missing.png" },
                                       { 224, ":/spaces/icons/spaces/space.png" },
                                       { 272, ":/tray/icons/images/tray/sync_online_data_to_be_sent.png" },
                                       { 357, ":/history/icons/history/set_file_data_upload_incomplete.png" } };
    for (const auto &entry : table) {
        if (spot.contains(entry.first) && entry.first != 102)
            QCOMPARE(entry.second, spot.value(entry.first));
    }
}

void CIconProviderTest::resourceTreeHoldsTheNamedFiles()
{
    CIconProvider provider; // registers the resource tree
    QSet<QString> expected;
    for (const auto &entry : CIconProvider::registrations()) {
        // The paths of 2 and 3 are named in the table without a file behind them, so they must not
        // be expected in the tree; 359 is left out as well.
        if (entry.first != 2 && entry.first != 3 && entry.first != 359)
            expected.insert(entry.second);
    }
    // The first path is already in the set through the first row of 102; a set takes the repeat
    // without effect.
    expected << ":/images/icons/images/korvalink_app_icon.png"
             << ":/files/icons/files/korvalink/copy_default.png"
             << ":/files/icons/files/korvalink/download_default.png"
             << ":/searchfilter/icons/buttons/searchfilter/search_normal.png";

    // Our folders (Qt keeps resources of its own beside them).
    QSet<QString> roots { QStringLiteral(":/blobs") };
    // Keeps the part up to the second slash: ":/tray/icons/images/tray/x.png" becomes ":/tray".
    // Since ":/blobs" is searched but no expected path lies in it, a file found there counts as
    // extra.
    for (const QString &path : expected)
        roots.insert(path.section(QLatin1Char('/'), 0, 1));
    QSet<QString> present;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            present.insert(it.next());
    }
    // Compared in both directions, so a file left over in the tree fails as surely as an absent
    // one. The lists are sorted because a QSet has no fixed order and the failure text should be
    // stable.
    QStringList extra = (present - expected).values();
    QStringList missing = (expected - present).values();
    extra.sort();
    missing.sort();
    QVERIFY2(extra.isEmpty(), qPrintable(extra.join(", ")));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

void CIconProviderTest::unregisteredGiveNothing_data()
{
    QTest::addColumn<int>("number");
    // Three groups must behave alike: the gaps in the numbering, numbers outside 0 to 359, and
    // registered numbers that give no picture.
    for (int gap : { 9, 24, 29, 39, 89, 99, 153, 156, 169, 187, 219, 230, 235, 251, 268, 275, 284, 358 })
        QTest::addRow("gap %d", gap) << gap;
    QTest::newRow("negative") << -1;
    QTest::newRow("far negative") << -100000;
    QTest::newRow("360") << 360;
    QTest::newRow("large") << 1000000;
    QTest::newRow("missing background 2") << 2;
    QTest::newRow("missing background 3") << 3;
    QTest::newRow("key file 359") << 359;
}

void CIconProviderTest::unregisteredGiveNothing()
{
    QFETCH(int, number);
    CIconProvider provider;
    const int before = CIconProvider::decodeCount();
    QVERIFY(provider.getPixmap(number).isNull());
    QVERIFY(provider.getIcon(number).isNull());
    // The failed attempt counts as one decode and is remembered, so getIcon() does not try again
    // after getPixmap().
    QCOMPARE(CIconProvider::decodeCount(), before + 1);
    // Asked again: the same answer, nothing loaded again.
    QVERIFY(provider.getPixmap(number).isNull());
    QVERIFY(provider.getIcon(number).isNull());
    QCOMPARE(CIconProvider::decodeCount(), before + 1);
}

void CIconProviderTest::registeredLoad()
{
    CIconProvider provider;
    for (const auto &entry : CIconProvider::registrations()) {
        const int n = entry.first;
        if (n == 2 || n == 3 || n == 359)
            continue;
        // One provider loads the whole table, and the message names the number that failed.
        QVERIFY2(!provider.getPixmap(n).isNull(), qPrintable(QString::number(n)));
        QVERIFY2(!provider.getIcon(n).isNull(), qPrintable(QString::number(n)));
    }
}

void CIconProviderTest::imageSizes_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QSize>("size");
    // Ranges include both ends and must stay clear of the gaps: a number without a picture has
    // size 0 x 0 and would fail. Hence the tray images run from 269 to 274, between the gaps 268
    // and 275.
    QTest::newRow("state images") << 40 << 47 << QSize(256, 256);
    QTest::newRow("file-type images") << 48 << 88 << QSize(256, 256);
    QTest::newRow("folder image") << 93 << 93 << QSize(256, 256);
    QTest::newRow("tray images") << 269 << 274 << QSize(16, 16);
    QTest::newRow("flags") << 10 << 23 << QSize(30, 22);
}

void CIconProviderTest::imageSizes()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QSize, size);
    CIconProvider provider;
    for (int n = first; n <= last; ++n)
        QCOMPARE(provider.getPixmap(n).size(), size);
}

void CIconProviderTest::applicationIconIsIco()
{
    CIconProvider provider;
    QVERIFY(!provider.getPixmap(102).isNull());
    QImageReader reader(QStringLiteral(":/images/icons/icns/korvalink_app_icon.ico"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    // The size is compared with what the ICO file itself reports, which shows that the second
    // registration of 102 replaced the PNG.
    QCOMPARE(provider.getPixmap(102).size(), reader.size());
    // The PNG form stays loadable by its path.
    QVERIFY(!QPixmap(QStringLiteral(":/images/icons/images/korvalink_app_icon.png")).isNull());
}

void CIconProviderTest::iconThenPixmapDecodesOnce()
{
    CIconProvider provider;
    const int before = CIconProvider::decodeCount();
    // The icon is asked for first, so this covers the opposite order to the test of unregistered
    // numbers: one decode must serve both forms.
    const QIcon icon = provider.getIcon(224);
    const QPixmap pixmap = provider.getPixmap(224);
    QCOMPARE(CIconProvider::decodeCount(), before + 1);
    QVERIFY(!icon.isNull());
    // Equal cache keys mean the same shared image data, so the provider hands out its stored copy
    // and not a fresh one that merely looks alike.
    QCOMPARE(provider.getPixmap(224).cacheKey(), pixmap.cacheKey());
    QCOMPARE(provider.getIcon(224).cacheKey(), icon.cacheKey());
    QCOMPARE(CIconProvider::decodeCount(), before + 1);
}

void CIconProviderTest::splashAndTray()
{
    CIconProvider provider;
    QVERIFY(!provider.getSplashPixmap().isNull());
    // The named getters are shortcuts to numbers 5 and 272. Comparing cache keys shows that they
    // use the same cache as getPixmap().
    QCOMPARE(provider.getSplashPixmap().cacheKey(), provider.getPixmap(5).cacheKey());
    QCOMPARE(provider.getTrayAnimationPixmap().cacheKey(), provider.getPixmap(272).cacheKey());
}

ZQ_GUI_TEST_MAIN(CIconProviderTest)
#include "CIconProviderTest.moc"

/*
 * Checks how file names, folders and Space states are mapped to numbered images, and how an
 * overlay mark is painted onto a base image and cached. Identity is compared through cacheKey,
 * which shows that the same icon was handed out and not just one that looks alike. Tests that
 * count cache entries use their own CAppIcons, because the shared object keeps what earlier tests
 * loaded. The compose counter is shared by all objects, so tests compare it with a value taken
 * beforehand.
 */
#include <QtTest>

#include "CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"

namespace {

// Lets a test break the image of one number before it is loaded.
class CBrokenImageIcons : public CAppIcons
{
public:
    // The path names no resource, so getIcon gives a null icon for this number once icon themes
    // are out of the way.
    explicit CBrokenImageIcons(int number) { setPixmapPath(number, QStringLiteral(":/no/such/image.png")); }
};

// Brings the picture to the same format as the source images, so that single pixels can be
// compared exactly.
QImage largest(const QIcon &icon)
{
    return icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class CAppIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void accessorIsOneObject();
    void extensionTable();
    void fileIcon_data();
    void fileIcon();
    void overlayNumber_data();
    void overlayNumber();
    void plainIconComposesNothing();
    void overlayCacheKeys();
    void leastRecentlyUsedComposedAgain();
    void compositePixels();
    void folderIcon();
    void spaceIcons_data();
    void spaceIcons();
    void brokenGroupImageFallsBack();
};

void CAppIconsTest::accessorIsOneObject()
{
    QVERIFY(sAppIcons());
    QCOMPARE(sAppIcons(), sAppIcons());
}

// Keys are upper case and without the dot. "DEFAULT" holds the number used for names whose
// extension is not in the table, and since "ODP" is missing, "slides.odp" ends up with 51.
void CAppIconsTest::extensionTable()
{
    CAppIcons icons;
    QCOMPARE(icons.extensionIcons().size(), 190);
    QCOMPARE(icons.extensionIcons().value("DEFAULT"), 51);
    QCOMPARE(icons.extensionIcons().value("C#"), 69);
    QVERIFY(!icons.extensionIcons().contains("ODP"));
}

void CAppIconsTest::fileIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("upper case") << "Report.PDF" << 65;
    QTest::newRow("lower case") << "report.pdf" << 65;
    QTest::newRow("path") << "/home/a/Space/letter.DocX" << 71;
    QTest::newRow("several dots") << "archive.tar.gz" << 88;
    QTest::newRow("no dot") << "README" << 51;
    QTest::newRow("trailing dot") << "name." << 51;
    // A leading dot starts an extension too: ".txt" gets 69 like a listed type, while ".profile"
    // is simply unknown and gets 51.
    QTest::newRow("leading dot only") << ".txt" << 69;
    QTest::newRow("leading dot, unknown") << ".profile" << 51;
    QTest::newRow("empty") << "" << 51;
    QTest::newRow("odp is not listed") << "slides.odp" << 51;
    QTest::newRow("dop") << "slides.dop" << 58;
    QTest::newRow("odf") << "formula.odf" << 63;
    QTest::newRow("tif") << "scan.tif" << 67;
    QTest::newRow("tiff") << "scan.tiff" << 54;
    QTest::newRow("one") << "notes.one" << 72;
    QTest::newRow("adp") << "db.adp" << 48;
    QTest::newRow("c#") << "main.c#" << 69;
    // The folder's key must not be reachable through a file name, so such an extension counts as
    // unknown in either case.
    QTest::newRow("folder key") << "x.default_folder" << 51;
    QTest::newRow("folder key, upper") << "x.DEFAULT_FOLDER" << 51;
}

void CAppIconsTest::fileIcon()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(sAppIcons()->getFileIcon(name, CAppIcons::OV_NONE).cacheKey(), sAppIcons()->getIcon(number).cacheKey());
}

// States 1 to 7 have their own marks. Anything outside falls back to the default image 51 and
// raises exactly one assert, whose recorded text is "false".
void CAppIconsTest::overlayNumber_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("asserts");
    QTest::newRow("not available") << 1 << 45 << false;
    QTest::newRow("locked") << 2 << 44 << false;
    QTest::newRow("conflicted") << 3 << 40 << false;
    QTest::newRow("unconfirmed") << 4 << 47 << false;
    QTest::newRow("delayed") << 5 << 41 << false;
    QTest::newRow("deleted") << 6 << 42 << false;
    QTest::newRow("in process") << 7 << 43 << false;
    QTest::newRow("8") << 8 << 51 << true;
    QTest::newRow("-1") << -1 << 51 << true;
}

void CAppIconsTest::overlayNumber()
{
    QFETCH(int, state);
    QFETCH(int, number);
    QFETCH(bool, asserts);
    // The spy has to exist before the call, or the assert would not be recorded.
    CAssertSpy spy;
    QCOMPARE(sAppIcons()->getOverlayNumber(state), number);
    QCOMPARE(spy.contains("false"), asserts);
    QCOMPARE(spy.count(), asserts ? 1 : 0);
}

// Without an overlay the loaded icon is returned as it is, so neither the compose counter nor the
// cache may move.
void CAppIconsTest::plainIconComposesNothing()
{
    CAppIcons icons;
    const int before = CAppIcons::composeCount();
    icons.getFileIcon("a.pdf", CAppIcons::OV_NONE);
    icons.getFolderIcon(CAppIcons::OV_NONE);
    QCOMPARE(CAppIcons::composeCount(), before);
    QCOMPARE(icons.cachedOverlayCount(), 0);
}

// An entry is keyed by the upper-case extension and the state, not by the file name. "a.pdf" and
// "/other/B.PDF" therefore share one locked entry and cause one composition; the conflicted state
// adds a second entry.
void CAppIconsTest::overlayCacheKeys()
{
    CAppIcons icons;
    const int before = CAppIcons::composeCount();
    const QIcon first = icons.getFileIcon("a.pdf", CAppIcons::OV_LOCKED);
    const QIcon second = icons.getFileIcon("/other/B.PDF", CAppIcons::OV_LOCKED);
    QCOMPARE(CAppIcons::composeCount(), before + 1);
    QCOMPARE(icons.cachedOverlayCount(), 1);
    QCOMPARE(second.cacheKey(), first.cacheKey());

    icons.getFileIcon("a.pdf", CAppIcons::OV_CONFLICTED);
    QCOMPARE(icons.cachedOverlayCount(), 2);
    QVERIFY(icons.hasCachedOverlay("PDF", CAppIcons::OV_LOCKED));
    QVERIFY(icons.hasCachedOverlay("PDF", CAppIcons::OV_CONFLICTED));

    // Unknown extensions and the folder key share the default's entry.
    icons.getFileIcon("x.unknown", CAppIcons::OV_DELAYED);
    icons.getFileIcon("x.Default_Folder", CAppIcons::OV_DELAYED);
    QVERIFY(icons.hasCachedOverlay("DEFAULT", CAppIcons::OV_DELAYED));
    QVERIFY(!icons.hasCachedOverlay("DEFAULT_FOLDER", CAppIcons::OV_DELAYED));
    QCOMPARE(icons.cachedOverlayCount(), 3);

    // A state outside 1..7 paints the default image as its mark.
    CAssertSpy spy;
    QVERIFY(!icons.getFileIcon("a.pdf", 8).isNull());
    QVERIFY(spy.contains("false"));
}

// Fills the cache to its limit of 1000 entries, touches the oldest and adds one more, to show that
// eviction goes by last use and not by age.
void CAppIconsTest::leastRecentlyUsedComposedAgain()
{
    CAppIcons icons;
    QStringList extensions = icons.extensionIcons().keys();
    // File names with an unknown extension use this key, so it is left out to keep to real
    // extensions; the other 189 each give an entry of their own.
    extensions.removeAll("DEFAULT");
    extensions.sort();
    QList<QPair<QString, int>> keys;
    // 189 extensions give 945 keys after five states, so the sixth supplies the remaining 56 to
    // reach 1001. The last key stays out of the first fill.
    for (int state = 1; state <= 7 && keys.size() < 1001; ++state)
        for (const QString &extension : extensions)
            if (keys.size() < 1001)
                keys.append({ extension, state });

    const QString firstName = "x." + keys.first().first.toLower();
    const int firstState = keys.first().second;
    for (int i = 0; i < 1000; ++i)
        icons.getFileIcon("x." + keys.at(i).first.toLower(), keys.at(i).second);
    QCOMPARE(icons.cachedOverlayCount(), 1000);
    int composed = CAppIcons::composeCount();
    icons.getFileIcon(firstName, firstState); // cached, and now the most recent
    QCOMPARE(CAppIcons::composeCount(), composed);

    // The 1001st pushes out the least recently used: the second key.
    icons.getFileIcon("x." + keys.at(1000).first.toLower(), keys.at(1000).second);
    QCOMPARE(icons.cachedOverlayCount(), 1000);
    QVERIFY(icons.hasCachedOverlay(keys.first().first, firstState));
    QVERIFY(!icons.hasCachedOverlay(keys.at(1).first, keys.at(1).second));
    // The counter is read again because adding the 1001st key composed an icon as well; the
    // evicted key must now cost exactly one more.
    composed = CAppIcons::composeCount();
    icons.getFileIcon("x." + keys.at(1).first.toLower(), keys.at(1).second);
    QCOMPARE(CAppIcons::composeCount(), composed + 1);
}

// The same coordinates are used in base, mark and composite, so all three need the same 256 by 256
// size. The alpha checks come first as preconditions: they fail if new artwork no longer covers or
// clears the chosen points.
void CAppIconsTest::compositePixels()
{
    CAppIcons icons;
    const QImage base = icons.getPixmap(65).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage mark = icons.getPixmap(44).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage composite = largest(icons.getFileIcon("a.pdf", CAppIcons::OV_LOCKED));
    QCOMPARE(composite.size(), QSize(256, 256));

    // Lower right: the opaque mark. Upper left: the base, where the mark is clear.
    const QPoint markPoint(171, 171);
    QCOMPARE(qAlpha(mark.pixel(markPoint)), 255);
    QCOMPARE(composite.pixel(markPoint), mark.pixel(markPoint));
    const QPoint basePoint(60, 40);
    QCOMPARE(qAlpha(mark.pixel(basePoint)), 0);
    QCOMPARE(qAlpha(base.pixel(basePoint)), 255);
    QCOMPARE(composite.pixel(basePoint), base.pixel(basePoint));
    // Base and mark must differ here, or the match with the mark above would prove nothing.
    QVERIFY(composite.pixel(markPoint) != base.pixel(markPoint));
}

// A folder without overlay is image 93. With one, it is cached under its own key, apart from the
// file default, and the second request returns the same icon.
void CAppIconsTest::folderIcon()
{
    CAppIcons icons;
    QCOMPARE(icons.getFolderIcon(CAppIcons::OV_NONE).cacheKey(), icons.getIcon(93).cacheKey());
    const QIcon deleted = icons.getFolderIcon(CAppIcons::OV_DELETED);
    QVERIFY(icons.hasCachedOverlay("DEFAULT_FOLDER", CAppIcons::OV_DELETED));
    QCOMPARE(icons.getFolderIcon(CAppIcons::OV_DELETED).cacheKey(), deleted.cacheKey());
    const QImage mark = icons.getPixmap(42).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(largest(deleted).pixel(171, 171), mark.pixel(171, 171));
}

void CAppIconsTest::spaceIcons_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("number");
    QTest::newRow("ok") << int(CSpace::I_OK) << 224;
    QTest::newRow("deleted") << int(CSpace::I_DELETED) << 221;
    QTest::newRow("archived") << int(CSpace::I_ARCHIVED) << 228;
    QTest::newRow("disabled") << int(CSpace::I_DISABLED) << 226;
    QTest::newRow("error") << int(CSpace::I_ERROR) << 222;
    QTest::newRow("no sync") << int(CSpace::I_NO_SYNC) << 225;
    QTest::newRow("read only") << int(CSpace::I_READONLY) << 223;
    QTest::newRow("meta only") << int(CSpace::I_META_ONLY) << 227;
    QTest::newRow("offline") << int(CSpace::I_OFFLINE) << 229;
    // Values outside the listed states, above or below, get the same image as the ok state.
    QTest::newRow("unknown") << 9 << 224;
    QTest::newRow("negative") << -1 << 224;
}

// Icon and pixmap must both follow the same number, so each row checks the two accessors together.
void CAppIconsTest::spaceIcons()
{
    QFETCH(int, icon);
    QFETCH(int, number);
    const CSpace::Icon value = static_cast<CSpace::Icon>(icon);
    QCOMPARE(sAppIcons()->getSpaceIcon(value).cacheKey(), sAppIcons()->getIcon(number).cacheKey());
    QCOMPARE(sAppIcons()->getSpacePixmap(value).cacheKey(), sAppIcons()->getPixmap(number).cacheKey());
}

void CAppIconsTest::brokenGroupImageFallsBack()
{
    // Without icon themes the group's own image is the only picture.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme-kl"));
    QIcon::setFallbackThemeName(QStringLiteral("no-such-theme-kl"));
    // The theme names are global to the process, and a failing QCOMPARE returns early, so a guard
    // restores them on every way out.
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);
    });
    // A fresh object is needed, since the shared one may already have loaded image 65.
    CBrokenImageIcons icons(65);
    QVERIFY(icons.getIcon(65).isNull());
    QCOMPARE(icons.getFileIcon("a.pdf", CAppIcons::OV_NONE).cacheKey(), icons.getIcon(51).cacheKey());
    icons.getFileIcon("a.pdf", CAppIcons::OV_LOCKED);
    // The fallback also decides the cache key: with its own image unusable, the PDF overlay is
    // stored under "DEFAULT".
    QVERIFY(icons.hasCachedOverlay("DEFAULT", CAppIcons::OV_LOCKED));
    QVERIFY(!icons.hasCachedOverlay("PDF", CAppIcons::OV_LOCKED));
}

ZQ_GUI_TEST_MAIN(CAppIconsTest)
#include "CAppIconsTest.moc"

/*
 * Checks how image numbers and image paths become icons of the desktop theme, and when the
 * program's own image stays. The tests ask CThemeIcons, CIconProvider or FormBuilder for an icon
 * and compare its theme name or its pixels with the image registered under the same number.
 * initTestCase comes first and makes sure that a theme with the expected names is there. QIcon
 * keeps its theme names for the whole process, so the test that changes them puts them back before
 * it checks anything.
 */
#include <QtTest>

#include "CGuiTest.h"
#include "ZQ2DataModules/CIconProvider.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "gui/FormBuilder.h"

using Icons::CIconProvider;
using Icons::CThemeIcons;

namespace {

// Goes through the whole list without stopping, so the last entry wins if a number is registered
// twice. An unknown number gives an empty path, and a QPixmap made from that is null.
QString pathOf(int number)
{
    QString path;
    for (const auto &entry : CIconProvider::registrations()) {
        if (entry.first == number)
            path = entry.second;
    }
    return path;
}

// Brings both sides of a comparison to one pixel format, since QImage counts images of different
// formats as unequal even when they look the same.
QImage imageOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The opaque pixels of a state mark, and their mean colour.
struct Mark
{
    // One entry per pixel, row by row: in an image 16 wide, entry 35 is the pixel at x 3, y 2.
    QVector<bool> shape;
    // Stays an invalid colour, whose channels read as 0, when no opaque pixel is darker than
    // near-white.
    QColor colour;
};

Mark markOf(const QImage &image)
{
    Mark mark;
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool opaque = qAlpha(pixel) > 128;
            mark.shape.append(opaque);
            // Near-white pixels count for the shape but not for the mean, as they would pull the
            // marks' colours together. (255, 255, 255) is left out; (255, 255, 249) is counted,
            // because one channel is below 250.
            if (opaque && (qRed(pixel) < 250 || qGreen(pixel) < 250 || qBlue(pixel) < 250)) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
                ++n;
            }
        }
    }
    if (n)
        mark.colour = QColor(int(r / n), int(g / n), int(b / n));
    return mark;
}

} // namespace

// The numbered images that name a common thing come from the desktop's icon
// theme (Debian's Adwaita as the fallback), the others stay the program's.
class CThemeIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CIconProvider provider; // installs the fallback theme
        QCOMPARE(QIcon::fallbackThemeName(), CThemeIcons::fallbackThemeName());
        // If initTestCase fails, QtTest runs none of the other tests, so a missing theme is
        // reported once here and not as a row of icon mismatches.
        QVERIFY2(QIcon::hasThemeIcon(QStringLiteral("folder")), "adwaita-icon-theme is not installed");
    }

    // Every number the table gives names for finds one of them in the theme.
    void everyNamedNumberResolves()
    {
        int named = 0;
        for (int number = 0; number <= 359; ++number) {
            if (CThemeIcons::names(number).isEmpty())
                continue;
            ++named;
            // The message lists the number with its candidate names, so that a number 7 with the
            // names a and b reads "7: a b".
            QVERIFY2(!CThemeIcons::icon(number).isNull(),
                     qPrintable(QStringLiteral("%1: %2").arg(number).arg(CThemeIcons::names(number).join(' '))));
        }
        // Without a lower bound the test would also pass with an empty table, because the loop
        // would then skip each number.
        QVERIFY(named > 150);
    }

    void providerGivesThemeIcons_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("tool bar: Create Space") << 252 << "folder-new";
        QTest::newRow("tool bar: Invite Members") << 259 << "contact-new";
        QTest::newRow("tool bar: Invitation List") << 257 << "mail-read";
        QTest::newRow("settings page: General") << 265 << "preferences-system";
        QTest::newRow("settings page: Servers") << 264 << "network-server";
        QTest::newRow("settings page: Proxy") << 261 << "preferences-system-network";
        QTest::newRow("folder") << 93 << "folder";
        QTest::newRow("spreadsheet") << 52 << "x-office-spreadsheet";
        QTest::newRow("unknown file type") << 51 << "application-x-generic";
        QTest::newRow("error") << 126 << "dialog-error";
        QTest::newRow("Space") << 224 << "folder-publicshare";
        QTest::newRow("tray: error") << 269 << "dialog-error";
        QTest::newRow("tray: sending") << 272 << "emblem-synchronizing";
        QTest::newRow("tray: synchronisation off") << 273 << "media-playback-pause";
        QTest::newRow("activity: upload failed") << 307 << "dialog-error";
        QTest::newRow("activity: trash") << 321 << "user-trash";
    }

    void providerGivesThemeIcons()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        CIconProvider provider;
        QCOMPARE(provider.getIcon(number).name(), name);
        // The pixmap is the theme's, at the measures of the program's image.
        const QPixmap own(pathOf(number));
        const QPixmap themed = provider.getPixmap(number);
        QCOMPARE(themed.size(), own.size());
        // A right size would also fit the program's own image, so the pixels have to differ as
        // well.
        QVERIFY(imageOf(themed) != imageOf(own));
    }

    // Numbers without a fitting name keep the program's images.
    void ownImagesStay_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("logo") << 129;
        QTest::newRow("flag") << 11;
        QTest::newRow("splash") << 5;
        for (int state = 40; state <= 47; ++state)
            QTest::addRow("state mark %d", state) << state;
    }

    // Checks both ends: the table has no names for the number, and the provider then returns an
    // icon without a theme name and a pixmap equal to the registered image.
    void ownImagesStay()
    {
        QFETCH(int, number);
        QVERIFY(CThemeIcons::names(number).isEmpty());
        CIconProvider provider;
        QVERIFY(provider.getIcon(number).name().isEmpty());
        QCOMPARE(imageOf(provider.getPixmap(number)), imageOf(QPixmap(pathOf(number))));
    }

    // A name the theme lacks is passed over; with none found the program's
    // own image is shown.
    void missingNamesFallBack()
    {
        QCOMPARE(CThemeIcons::firstAvailable({ QStringLiteral("no-such-icon-kl"), QStringLiteral("folder") }).name(),
                 QStringLiteral("folder"));
        QVERIFY(CThemeIcons::firstAvailable({ QStringLiteral("no-such-icon-kl") }).isNull());
        QVERIFY(CThemeIcons::iconOfImage(QStringLiteral(":/no/such/image.png")).isNull());

        const QString theme = QIcon::themeName();
        const QString fallback = QIcon::fallbackThemeName();
        // Both names are replaced, since QIcon would otherwise still find the icon in whichever
        // theme is left.
        QIcon::setThemeName(QStringLiteral("no-such-theme-kl"));
        QIcon::setFallbackThemeName(QStringLiteral("no-such-theme-kl"));
        CIconProvider provider;
        const QIcon icon = provider.getIcon(252);
        const QPixmap pixmap = provider.getPixmap(252);
        const QIcon formIcon = FormBuilder::icon(pathOf(252));
        // Restored before the first check: a failing QVERIFY or QCOMPARE leaves the function at
        // once, and the tests after it would run without a theme.
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);

        QVERIFY(!icon.isNull());
        QVERIFY(icon.name().isEmpty());
        // Number 252 does have a theme name, "folder-new" in the data above, so its own image can
        // appear here only because the theme lookup found nothing.
        QCOMPARE(imageOf(pixmap), imageOf(QPixmap(pathOf(252))));
        QVERIFY(formIcon.name().isEmpty());
        QVERIFY(!formIcon.pixmap(24).isNull());
    }

    // Forms that name an image by its path get the theme icon too.
    void formsTakeThemeIcons()
    {
        QCOMPARE(FormBuilder::icon(QStringLiteral(":/toolbar/icons/buttons/toolbar/create_space.png")).name(),
                 QStringLiteral("folder-new"));
        QCOMPARE(FormBuilder::icon(QStringLiteral(":/files/icons/files/korvalink/copy_default.png")).name(),
                 QStringLiteral("edit-copy"));
        // A two-state icon holds both theme pictures.
        const QIcon sideBar = FormBuilder::icon(QStringLiteral(":/toolbar/icons/buttons/toolbar/details.png"),
                                                QStringLiteral(":/toolbar/icons/buttons/toolbar/details_back.png"));
        QVERIFY(!sideBar.pixmap(24, QIcon::Normal, QIcon::Off).isNull());
        QVERIFY(!sideBar.pixmap(24, QIcon::Normal, QIcon::On).isNull());
        // pixmap(24) takes the Normal and Off picture. The image is scaled to the same measures so
        // that a difference in size alone does not satisfy the check.
        QVERIFY(imageOf(sideBar.pixmap(24)) != imageOf(QPixmap(pathOf(255)).scaled(24, 24)));
        // An image without a theme name stays itself.
        QVERIFY(FormBuilder::icon(pathOf(129)).name().isEmpty());
    }

    // The marks painted over file icons differ from each other in shape and
    // in colour; the error mark (not available) is red.
    void stateMarksAreDistinct()
    {
        CIconProvider provider;
        QVector<Mark> marks;
        // The marks are stored in number order, so marks[i] belongs to number 40 + i; the messages
        // and the check of the error mark depend on this.
        for (int number = 40; number <= 47; ++number)
            marks.append(markOf(imageOf(provider.getPixmap(number))));
        for (int i = 0; i < marks.size(); ++i) {
            for (int j = i + 1; j < marks.size(); ++j) {
                const QString pair = QStringLiteral("%1 and %2").arg(40 + i).arg(40 + j);
                // Counts the pixels that are opaque in only one of the two marks. The bounds here
                // and below come from mark i alone, so the images must all have the same size.
                int differing = 0;
                for (int p = 0; p < marks[i].shape.size(); ++p)
                    differing += marks[i].shape[p] != marks[j].shape[p];
                // Two marks may share an outline and differ only in the light symbol inside it.
                // This counts the pixels whose red channel is above 240 in only one of them.
                int whiteDiffer = 0;
                const QImage a = imageOf(provider.getPixmap(40 + i));
                const QImage b = imageOf(provider.getPixmap(40 + j));
                for (int y = 0; y < a.height(); ++y) {
                    for (int x = 0; x < a.width(); ++x)
                        whiteDiffer += (qRed(a.pixel(x, y)) > 240) != (qRed(b.pixel(x, y)) > 240);
                }
                // The two counts are added, so either kind of difference can be enough: 0 from the
                // outline and 1200 from the symbol pass, while 600 and 400 make exactly 1000 and
                // fail.
                QVERIFY2(differing + whiteDiffer > 1000, qPrintable(pair));
                const QColor &ci = marks[i].colour;
                const QColor &cj = marks[j].colour;
                // The sum of the channel differences: (200, 40, 40) against (40, 160, 40) gives
                // 160 + 120 + 0 = 280.
                const int distance = qAbs(ci.red() - cj.red()) + qAbs(ci.green() - cj.green())
                    + qAbs(ci.blue() - cj.blue());
                QVERIFY2(distance > 40, qPrintable(pair));
            }
        }
        const QColor error = marks[45 - 40].colour;
        QVERIFY2(error.red() > 150 && error.green() < 100 && error.blue() < 100, qPrintable(error.name()));
    }
};

ZQ_GUI_TEST_MAIN(CThemeIconsTest)
#include "CThemeIconsTest.moc"

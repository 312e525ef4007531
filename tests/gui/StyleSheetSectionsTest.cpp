/*
 * Checks the style-sheet sections as texts and as painted widgets. The text tests read sections
 * from StyleSheetSections and compare them with fixed strings or with the frame of an opening
 * marker that carries the name and a closing marker. The painting tests give the sections to real
 * widgets, grab an image and read one pixel, so they also cover what Qt makes of the rules. Rows
 * of test data come from the slot with the same name plus "_data", which Qt Test runs before the
 * test itself.
 */
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CGuiHelper.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/GuiResources.h"
#include "gui/StyleSheetSections.h"

namespace {

// grab() renders the widget without showing it. The middle pixel is read because it lies away from
// the frame, and both the field and the button are empty there, so only the background colour is
// found.
QColor centreColour(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class StyleSheetSectionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exactTexts_data();
    void exactTexts();
    void everySectionFramed();
    void sheetOfSections();
    void unknownSection();
    void searchWidgetsTurnYellow_data();
    void searchWidgetsTurnYellow();
    void quotaBarColours_data();
    void quotaBarColours();
};

// Qt Test calls this once before the other slots, so the resources are set up before a widget or
// section is used.
void StyleSheetSectionsTest::initTestCase()
{
    initGuiResources();
}

// The texts are compared character by character, so spacing, line breaks and the order of the
// declarations all count. A deliberate change to a section has to be repeated in its row here.
void StyleSheetSectionsTest::exactTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("AdminPanelTabBackground")
        << "AdminPanelTabBackground" << "/*#AdminPanelTabBackground#*/\n.QFrame{background-color:#182b56;}\n/*##*/";
    // The rule with [filteractive="true"] matches a dynamic property of the widget and is more
    // specific than the plain one, so it wins while the property is true.
    // searchWidgetsTurnYellow() tests the same pair of rules in paint.
    QTest::newRow("SearchButtonBackground")
        << "SearchButtonBackground"
        << "/*#SearchButtonBackground#*/\n.QToolButton{border:none !important; background-color:#FFFFFF;}\n"
           ".QToolButton[filteractive=\"true\"] { background-color:#edd00f;}\n/*##*/";
    QTest::newRow("SearchLineEditBackground")
        << "SearchLineEditBackground"
        << "/*#SearchLineEditBackground#*/\n.QLineEdit{background-color:#FFFFFF;}\n"
           ".QLineEdit[filteractive=\"true\"] { background-color:#edd00f;}\n/*##*/";
    QTest::newRow("MainSearchBackgroundTWO")
        << "MainSearchBackgroundTWO"
        << "/*#MainSearchBackgroundTWO#*/\n.QFrame{background-color:#4a609b; border:0px;}\n/*##*/";
    QTest::newRow("SpacesTreeBorderBottom")
        << "SpacesTreeBorderBottom" << "/*#SpacesTreeBorderBottom#*/\nQTreeView{border-bottom:1px solid #828790;}\n/*##*/";
    QTest::newRow("HistoryCancelButton")
        << "HistoryCancelButton"
        << "/*#HistoryCancelButton#*/\nQPushButton { border:none;  max-width: 15px; max-height:15px; min-width: 15px; "
           "min-height:15px; image: url(:/misc/icons/buttons/misc/cancel_history.png);}\nQPushButton:pressed "
           "{image: url(:/misc/icons/buttons/misc/cancel_press_history.png);}\nQPushButton:default {image: "
           "url(:/misc/icons/buttons/misc/cancel_history.png);}\n/*##*/";
    // With no rules at all, the line break after the opening marker and the one before the closing
    // marker remain, which gives the blank line.
    QTest::newRow("empty section") << "SpacesVersionTree" << "/*#SpacesVersionTree#*/\n\n/*##*/";
    QTest::newRow("ListWidget")
        << "ListWidget" << "/*#ListWidget#*/\nQListWidget{background-color: #999; color:#000;}\n/*##*/";
    // The last declaration has no semicolon here, unlike the one in AdminPanelTabBackground; the
    // exact comparison keeps that difference.
    QTest::newRow("InspectorHeadlineBackground")
        << "InspectorHeadlineBackground" << "/*#InspectorHeadlineBackground#*/\nQFrame{background-color:#182b56}\n/*##*/";
    // These are bare declarations without a selector, as in ProgressBarBackground and
    // FontsColorRed below. Such a text cannot be joined with sections that have selectors into one
    // valid sheet.
    QTest::newRow("InspectorFrameNoBackground")
        << "InspectorFrameNoBackground"
        << "/*#InspectorFrameNoBackground#*/\nbackground-color:none; background:none;\n/*##*/";
    QTest::newRow("SideWindowMemberFieldsBorderWhite")
        << "SideWindowMemberFieldsBorderWhite"
        << "/*#SideWindowMemberFieldsBorderWhite#*/\n.QLineEdit{border:1px solid #FFFFFF;}\n/*##*/";
    QTest::newRow("SpaceLimitBackground")
        << "SpaceLimitBackground"
        << "/*#SpaceLimitBackground#*/\n.QFrame{image: url(:/backgrounds/backgrounds/space_limit.png) no-repeat; "
           "background-color:none; background-position:center; background-repeat: no-repeat;}\n/*##*/";
    QTest::newRow("BackgroundNoDiskFreeSpace")
        << "BackgroundNoDiskFreeSpace"
        << "/*#BackgroundNoDiskFreeSpace#*/\n.QFrame{background-image: "
           "url(:/backgrounds/backgrounds/no_disk_free_space.png);background-repeat:no-repeat; "
           "background-position:center;}\n/*##*/";
    // The order matters: the border is first set on four sides, then taken from the top, left and
    // right, so only the bottom line is left.
    QTest::newRow("QLabelBorderBottomBlue")
        << "QLabelBorderBottomBlue"
        << "/*#QLabelBorderBottomBlue#*/\nQLabel{border:1px solid #4a609b; border-top:none; border-left:none; "
           "border-right:none; padding-left:-3px;}\n/*##*/";
    // Equal minimum and maximum fix the height at 21 pixels.
    QTest::newRow("ButtonHeight")
        << "ButtonHeight" << "/*#ButtonHeight#*/\nQPushButton{min-height:21px; max-height:21px;}\n/*##*/";
    QTest::newRow("ProgressBarBackgroundTWO")
        << "ProgressBarBackgroundTWO"
        << "/*#ProgressBarBackgroundTWO#*/\nQProgressBar{background-color: #999; border:1px solid #333;}\n/*##*/";
    QTest::newRow("ProgressBarBackground")
        << "ProgressBarBackground"
        << "/*#ProgressBarBackground#*/\nbackground-color: #999;\nborder:1px solid #333;\ncolor:#FFF;\n/*##*/";
    QTest::newRow("GradientSubnaviBackground")
        << "GradientSubnaviBackground"
        << "/*#GradientSubnaviBackground#*/\nQFrame{background-color: qlineargradient(x1: 0, y1: 0.2, x2: 0, "
           "y2: 0.6, stop: 0 #d6d6d6, stop: 1 #bebebe); border-top:1px #000000 solid ;}\n/*##*/";
    QTest::newRow("BorderTopToolbar")
        << "BorderTopToolbar" << "/*#BorderTopToolbar#*/\nQFrame{border-top:#828790;}\n/*##*/";
    QTest::newRow("FontsColorRed") << "FontsColorRed" << "/*#FontsColorRed#*/\ncolor:red;\n/*##*/";
}

void StyleSheetSectionsTest::exactTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(StyleSheetSections::section(name), text);
}

// Checks the frame of the sections that have no exact row above. A section added or removed
// changes the count: 64 + 3 + 3 + 3 = 73.
void StyleSheetSectionsTest::everySectionFramed()
{
    const QStringList names = StyleSheetSections::names();
    // The main window's 64, the three of the address-book rows, the three
    // of the settings panel and the three of the history inspector's rows.
    QCOMPARE(names.size(), 73);
    for (const QString &name : names) {
        const QString text = StyleSheetSections::section(name);
        // The section name is given as the failure message, since the loop would otherwise not
        // tell which one broke.
        QVERIFY2(text.startsWith("/*#" + name + "#*/\n"), qPrintable(name));
        QVERIFY2(text.endsWith("\n/*##*/"), qPrintable(name));
        // No marker inside the rules.
        QCOMPARE(text.count(QLatin1String("/*")), 2);
    }
}

void StyleSheetSectionsTest::sheetOfSections()
{
    // Two empty sections show the joining alone: each framed text is followed by one line break,
    // the last one included, and the order is that of the argument.
    const QString sheet = StyleSheetSections::styleSheet({ "SpacesVersionTree", "HistoryTree" });
    QCOMPARE(sheet, QStringLiteral("/*#SpacesVersionTree#*/\n\n/*##*/\n/*#HistoryTree#*/\n\n/*##*/\n"));
}

void StyleSheetSectionsTest::unknownSection()
{
    // The expected warning must be announced before the call that causes it. Qt Test also fails
    // the test if the warning never comes, so both the message and the empty result are checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown style-sheet section: NoSuchSection"));
    QCOMPARE(StyleSheetSections::rules("NoSuchSection"), QString());
}

void StyleSheetSectionsTest::searchWidgetsTurnYellow_data()
{
    QTest::addColumn<bool>("button");
    QTest::newRow("search field") << false;
    QTest::newRow("search button") << true;
}

void StyleSheetSectionsTest::searchWidgetsTurnYellow()
{
    QFETCH(bool, button);
    QLineEdit field;
    QToolButton toolButton;
    // The two pointer types have no common type that the conditional operator could find, so one
    // side is cast to QWidget and the other follows.
    QWidget *widget = button ? static_cast<QWidget *>(&toolButton) : &field;
    // The widget is never shown and so gets no size from a layout; this one puts the sampled pixel
    // well inside the frame.
    widget->resize(80, 24);
    widget->setStyleSheet(StyleSheetSections::styleSheet(
        { button ? QStringLiteral("SearchButtonBackground") : QStringLiteral("SearchLineEditBackground") }));
    QCOMPARE(centreColour(widget), QColor(Qt::white));

    widget->setProperty("filteractive", true);
    // Qt does not evaluate property selectors again when a dynamic property changes. Setting the
    // same sheet once more makes it polish the widget anew; without this the colour would stay
    // white.
    widget->setStyleSheet(widget->styleSheet());
    QCOMPARE(centreColour(widget), QColor("#edd00f"));

    // The way back is tested too: the value false no longer matches "true", so the plain white
    // rule applies again.
    widget->setProperty("filteractive", false);
    widget->setStyleSheet(widget->styleSheet());
    QCOMPARE(centreColour(widget), QColor(Qt::white));
}

// The rows lie around the two colour changes. Of a limit of 1000, the number in the row name is
// used * 20 / 1000 rounded down: 650 gives 13, 700 gives 14, 899 gives 17.98 and so 17, 900 gives
// 18.
void StyleSheetSectionsTest::quotaBarColours_data()
{
    QTest::addColumn<quint64>("used");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("13 green") << quint64(650) << QColor("#1ff03d");
    QTest::newRow("14 yellow") << quint64(700) << QColor("#edd00f");
    QTest::newRow("17 yellow") << quint64(899) << QColor("#edd00f");
    QTest::newRow("18 red") << quint64(900) << QColor("#ff0006");
    QTest::newRow("20 red") << quint64(1000) << QColor("#ff0006");
}

void StyleSheetSectionsTest::quotaBarColours()
{
    QFETCH(quint64, used);
    QFETCH(QColor, colour);
    CMacStyleSheetProgressBar bar;
    bar.resize(200, 20);
    // Without the text, no glyph can cover the pixel that is read.
    bar.setTextVisible(false);
    bar.setStyleSheet(StyleSheetSections::styleSheet({ "ProgressBarBackgroundTWO", "ProgressBarChunkReachLimit" }));
    CGuiHelper::setUsageBar(used, 1000, 1, &bar);
    // The top of the chunk, before its gradient starts.
    const QImage image = bar.grab().toImage();
    // At x = 10 of 200 the pixel is inside the filled part in all rows, as the smallest fill is 65
    // percent.
    QCOMPARE(image.pixelColor(10, 4), colour);
}

ZQ_GUI_TEST_MAIN(StyleSheetSectionsTest)
#include "StyleSheetSectionsTest.moc"

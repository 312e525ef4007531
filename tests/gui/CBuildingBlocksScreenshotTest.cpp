/*
 * Builds one window out of icon labels, eliding labels, quota bars and a tool box, then judges its
 * picture by size and by the colours found in it. The widgets are stacked from top to bottom in
 * one vertical layout, and the window must be exposed before the grab so that the picture holds
 * the finished layout. iconLabel fills the cells of the icon grid, and containsColour searches the
 * image for the bars' colours. No reference picture is compared, so a changed look can still pass.
 */
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include "CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiHelper.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMultiToolBox.h"
#include "gui/StyleSheetSections.h"

namespace {

QLabel *iconLabel(const QIcon &icon, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon.pixmap(48, 48));
    return label;
}

bool containsColour(const QImage &image, const QColor &colour)
{
    // The mask drops the alpha byte on both sides, so a pixel matches by red, green and blue
    // alone. The match is exact: a blended edge pixel does not count.
    const QRgb wanted = colour.rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == wanted)
                return true;
    return false;
}

} // namespace

// The building blocks of the GUI in one sample window, seen under Xvfb:
// file-type, folder and Space icons with state marks, eliding labels, three
// quota bars and the multi-page tool box.
class CBuildingBlocksScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    void sampleWindow();
};

void CBuildingBlocksScreenshotTest::sampleWindow()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Building blocks"));
    auto *layout = new QVBoxLayout(&window);

    auto *icons = new QGridLayout;
    const QStringList names { "report.pdf", "letter.docx", "table.xlsx", "photo.jpg", "archive.tar.gz", "README" };
    for (int i = 0; i < names.size(); ++i) {
        icons->addWidget(iconLabel(sAppIcons()->getFileIcon(names.at(i), CAppIcons::OV_NONE), &window), 0, i);
        // The second row passes 1 to 6 as the overlay value, one for each name, below the same
        // icon without a mark.
        icons->addWidget(iconLabel(sAppIcons()->getFileIcon(names.at(i), i + 1), &window), 1, i);
    }
    // names.size() is 6, the first column free after the six names.
    icons->addWidget(iconLabel(sAppIcons()->getFolderIcon(CAppIcons::OV_CONFLICTED), &window), 0, names.size());
    icons->addWidget(iconLabel(sAppIcons()->getSpaceIcon(CSpace::I_OK), &window), 1, names.size());
    layout->addLayout(icons);

    for (const QString &text : { QStringLiteral("/home/someone/Spaces/Project plans/2026/a very long name of a "
                                                "document that does not fit.odt"),
                                 QStringLiteral("<b>Not bold</b>: a name from a peer, shown as it is") }) {
        auto *label = new CElidedLabel(&window);
        // As the forms place them: the layout decides the width.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setText(text);
        layout->addWidget(label);
    }

    const QString quotaSheet =
        StyleSheetSections::styleSheet({ "ProgressBarBackgroundTWO", "ProgressBarChunkReachLimit" });
    // Both amounts are shifted by 20 bits, so 400, 750 and 950 of 1000 give shares of 40, 75 and
    // 95 percent.
    for (quint64 used : { quint64(400) << 20, quint64(750) << 20, quint64(950) << 20 }) {
        auto *bar = new CMacStyleSheetProgressBar(&window);
        bar->setStyleSheet(quotaSheet);
        CGuiHelper::setUsageBar(used, quint64(1000) << 20, 1, bar);
        layout->addWidget(bar);
    }

    auto *toolBox = new CMultiToolBox(&window);
    toolBox->setStyleSheet(StyleSheetSections::styleSheet({ "InspectorToolBox" }));
    for (const char *title : { "Space information", "Members", "Comments" })
        toolBox->addItem(new QLabel(QStringLiteral("Contents of %1").arg(QLatin1String(title))),
                         sAppIcons()->getIcon(224), QString::fromLatin1(title));
    toolBox->toggleIndex(0);
    toolBox->toggleIndex(2);
    toolBox->setMinimumHeight(200);
    layout->addWidget(toolBox);

    window.resize(520, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    // A label that forced the width of its long text on the layout would make the window wider
    // than the 520 asked for; the Ignored policy above prevents that.
    QCOMPARE(window.width(), 520);
    const QImage image = GuiTest::keepScreenshot(&window, QStringLiteral("gui-building-blocks"));
    QVERIFY(GuiTest::hasDifferentPixels(image));
    QVERIFY(image.width() >= 400 && image.height() >= 400);
    // The quota bars: green, yellow and red chunks.
    QVERIFY(containsColour(image, QColor("#1ff03d")));
    QVERIFY(containsColour(image, QColor("#edd00f")));
    QVERIFY(containsColour(image, QColor("#ff0006")));
    // Without the variable no file is looked for, so the test can also run where no picture
    // directory is given.
    if (qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR"))
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZQ_SCREENSHOT_DIR") + "/gui-building-blocks.png"));
}

ZQ_GUI_TEST_MAIN(CBuildingBlocksScreenshotTest)
#include "CBuildingBlocksScreenshotTest.moc"

/*
 * Fills a fixture Space with folders, files and versions, shows it through CFileModel and
 * CFileSortProxy in a real QTreeView, and checks both the model's answers and the colours in a
 * grabbed picture. The database rows go in before reload(). Each branch is then expanded and
 * waited for, and only after that is the delayed file reported. The picture is taken last, once
 * the columns have been fitted.
 */
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CFileModelFixture.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "core/CTaskManager.h"

namespace {

// Text is drawn anti-aliased: the full-coverage pixels of the strokes carry
// the colour, give or take the rounding of the blend.
bool containsColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance is 4 per channel, ends included: for red (255, 37, 0) a pixel of (251,
            // 41, 4) still counts, (250, 37, 0) does not.
            if (qAbs(pixel.red() - colour.red()) <= 4 && qAbs(pixel.green() - colour.green()) <= 4
                && qAbs(pixel.blue() - colour.blue()) <= 4)
                return true;
        }
    return false;
}

// Compares the display text of column 0 row by row and returns the first match. An invalid index
// means no such child. Passed on as a parent it would stand for the top level, so callers check it
// first where that matters.
QModelIndex childNamed(const QAbstractItemModel &model, const QModelIndex &parent, const QString &name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

} // namespace

// The file tree as the main window will show it, seen under Xvfb: a Space
// expanded two levels with folders, files with state marks and version
// texts, a red and a grey row, a locked file not yet recorded, and the Trash.
class CFileTreeScreenshotTest : public QObject
{
    Q_OBJECT

    CFileModelFixture m_Fixture;

private slots:
    void init() { QVERIFY(m_Fixture.setUp()); }
    void cleanup() { m_Fixture.tearDown(); }
    // The task manager is global, so it is stopped once after the last test, while the fixture is
    // rebuilt around each one.
    void cleanupTestCase() { sTaskManager()->stop(); }

    void treeOfOneSpace();
};

void CFileTreeScreenshotTest::treeOfOneSpace()
{
    CFileModelFixture &f = m_Fixture;
    const quint32 Dir = CFileModelFixture::Dir;
    const quint32 File = CFileModelFixture::File;
    f.insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
    f.insertFile(QStringLiteral("/"), QStringLiteral("photos"), Dir);
    f.insertFile(QStringLiteral("/docs/"), QStringLiteral("drafts"), Dir);
    f.insertVersion(f.insertFile(QStringLiteral("/docs/"), QStringLiteral("minutes.odt"), File), 48213, 1);
    const quint32 plan = f.insertFile(QStringLiteral("/"), QStringLiteral("plan.txt"), File);
    f.insertVersion(plan, 1200, 1);
    f.insertVersion(plan, 1300, 2);
    // The third version of plan.txt; the text "3 (*) / 3" checked below depends on there being
    // three.
    f.insertVersion(plan, 1536, 0);
    f.insertVersion(f.insertFile(QStringLiteral("/"), QStringLiteral("budget.xlsx"), File | 0x8), 20480, 3);
    f.insertVersion(f.insertFile(QStringLiteral("/"), QStringLiteral("Report.pdf"), File | 0x10), 90000, 1);
    f.insertVersion(f.insertFile(QStringLiteral("/"), QStringLiteral("archive.zip"), File | 0x20), 5 << 20, 1);
    // Inserted at "/" like its neighbours, yet expected below under the Trash and not beside them:
    // the 0x2 bit makes the difference.
    f.insertVersion(f.insertFile(QStringLiteral("/"), QStringLiteral("old notes.txt"), File | 0x2), 700, 1);
    // This file is only written to disk and gets no insertFile() row; its tree row comes from the
    // onFileDelayed() call below.
    QFile locked(f.spaceRoot() + QStringLiteral("/open.docx"));
    QVERIFY(locked.open(QIODevice::WriteOnly));
    locked.write(QByteArray(3000, 'x'));
    locked.close();

    CFileModel model;
    CFileSortProxy proxy;
    proxy.setSourceModel(&model);
    model.reload();

    QTreeView view;
    view.setWindowTitle(QStringLiteral("File tree"));
    view.setModel(&proxy);
    // Switching sorting on already sorts by whatever the header indicates, so the next call fixes
    // column 0 ascending explicitly.
    view.setSortingEnabled(true);
    view.sortByColumn(0, Qt::AscendingOrder);
    view.resize(900, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex space = proxy.index(0, 0);
    view.expand(space);
    // Child rows may arrive only after the expansion, so the event loop has to run before they can
    // be looked up.
    QTRY_VERIFY(proxy.rowCount(space) > 0);
    const QModelIndex docs = childNamed(proxy, space, QStringLiteral("docs"));
    QVERIFY(docs.isValid());
    view.expand(docs);
    QTRY_VERIFY(proxy.rowCount(docs) > 0);
    const QModelIndex trash = childNamed(proxy, space, QStringLiteral("Trash"));
    QVERIFY(trash.isValid());
    view.expand(trash);
    QTRY_VERIFY(proxy.rowCount(trash) > 0);
    // The Space's start clears its local delays once; the file is delayed after.
    model.onFileDelayed(f.m_SpaceID, QStringLiteral("/"), QStringLiteral("open.docx"), false, false,
                        ZQ::FDT_LocalFSEvent);
    // Widths are fitted after the last row is in, otherwise the delayed file would not be
    // measured.
    for (int column = 0; column < CFileModel::ColumnCount; ++column)
        view.resizeColumnToContents(column);
    QCoreApplication::processEvents();

    // What the picture must show, as the model answers it.
    QCOMPARE(proxy.index(0, 0, space).data().toString(), QStringLiteral("docs"));
    // With docs in row 0 although "archive.zip" and "budget.xlsx" sort before it by name, folders
    // come before files; the Trash closes the list.
    QCOMPARE(proxy.index(proxy.rowCount(space) - 1, 0, space).data().toString(), QStringLiteral("Trash"));
    const QModelIndex planIndex = childNamed(proxy, space, QStringLiteral("plan.txt"));
    QCOMPARE(planIndex.sibling(planIndex.row(), 4).data().toString(), QStringLiteral("3 (*) / 3"));
    QVERIFY(childNamed(proxy, space, QStringLiteral("open.docx")).isValid());
    // The delayed row moved the Trash one row down.
    QVERIFY(childNamed(proxy, childNamed(proxy, space, QStringLiteral("Trash")), QStringLiteral("old notes.txt")).isValid());

    const QImage image = GuiTest::keepScreenshot(&view, QStringLiteral("ZQ2DataModules-file-tree"));
    QVERIFY(GuiTest::hasDifferentPixels(image));
    QVERIFY(image.width() >= 800 && image.height() >= 400);
    // Red and grey text must really be painted, which the model's answers alone cannot show.
    QVERIFY(containsColour(image, QColor(255, 37, 0)));
    QVERIFY(containsColour(image, QColor(160, 160, 160)));
    // The file on disk is expected only when a target directory is set; its name must match the
    // one given to keepScreenshot().
    if (qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR"))
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZQ_SCREENSHOT_DIR") + "/ZQ2DataModules-file-tree.png"));
}

ZQ_GUI_TEST_MAIN(CFileTreeScreenshotTest)
#include "CFileTreeScreenshotTest.moc"

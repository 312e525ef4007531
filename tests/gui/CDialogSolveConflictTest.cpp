/*
 * Opens the conflict dialog through CDialogSolveConflict::solveConflict() on database rows and
 * checks what it shows and which events leave it. init() builds a Space with one conflicted file
 * and its three versions, and puts a recording hand-over in place of the real one. A test gives
 * CModalAnswers a callback, then calls solveConflict(); the callback works on the open dialog and
 * copies what it sees into locals. The comparisons follow once the call has returned. The answers
 * object, and a CAssertSpy where one is used, must therefore exist before the call.
 */
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "CModalAnswers.h"
#include "app/GuiGlobal.h"
#include "core/CSpace.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersionFlag.h"
#include "gui/CDialogSolveConflict.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CGuiHelper.h"
#include "gui/CMainFormBase.h"
#include "sync/CGenerateEvent.h"

namespace {

// Marks every text it is asked for, so that a re-translated text shows.
class CMarkingTranslator : public QTranslator
{
public:
    // Context and plural number are ignored, so "Accept" comes back as "~Accept" whichever class
    // asks for it.
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("~") + QString::fromUtf8(sourceText);
    }
    // A QTranslator without loaded data reports itself as empty, and installTranslator() then
    // sends no LanguageChange event. The override is what makes open widgets hear of this
    // translator.
    bool isEmpty() const override { return false; }
};

// Takes the place of the real delivery of events: entries are accepted and kept for the test to
// look at, and nothing is passed on.
class CRecordingHandOver : public CGenerateEvent::IHandOver
{
public:
    bool addEvents(CSpace &, const CGuiEventEntryList &entries) override
    {
        m_Added.append(entries);
        return true;
    }
    void abortEvents(CSpace &, const CGuiEventEntryList &) override {}

    // Grows with each addEvents() call; init() empties it by assigning a fresh object.
    CGuiEventEntryList m_Added;
};

} // namespace

// The choice of a conflicted file's current version on version rows made
// here: three conflicted versions (the middle one deleted), newest first.
class CDialogSolveConflictTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CRecordingHandOver m_HandOver;
    // Refilled by init() for each test, so a test may change the file or the versions in memory
    // without affecting the next one.
    CDBFile m_File;
    QList<CDBVersion> m_Versions; // newest first
    // Number of versions made so far in the running test; addVersion() derives the version number,
    // size, global ID and time from it.
    int m_Counter = 0;
    // Filled by insertSpace() in init(); the device test adds a second device to this user.
    quint32 m_LocalUser = 0;

    CDBVersion addVersion(quint32 flags, quint32 parentID)
    {
        CDBVersion version;
        version.setSpaceID(m_File.getSpaceID());
        version.setFileID(m_File.getID());
        version.setFlags(flags);
        // Read before the counter goes up two lines below. For the third version the counter is
        // still 2 here, giving a size of 6144, and then becomes 3 for version number 3, global ID
        // "VERSION3" and time 6000.
        version.setSize(2048 * (m_Counter + 1));
        version.setParentVersionID(parentID);
        version.setVersionNo(++m_Counter);
        version.setGlobalID(QByteArray("VERSION") + QByteArray::number(m_Counter));
        version.setResourceID(QByteArray("RES").leftJustified(30, '0'));
        version.setFingerprint(QByteArray(16, 'f'));
        version.setCreateTime(2000.0 * m_Counter);
        version.setCreatorID(1);
        // A failed insert yields a default-constructed version instead of one that looks stored.
        return version.insert() ? version : CDBVersion();
    }

    // The cast is unchecked, so this may be called just from callbacks whose open dialog is the
    // conflict dialog.
    static QTreeWidget *list(QDialog &dialog) { return static_cast<CDialogSolveConflict &>(dialog).ui.trwtConflictedVersions; }

private slots:
    void init()
    {
        m_World.m_WithRootRows = true;
        QVERIFY(m_World.setUp());
        CGenerateEvent::setHandOver(&m_HandOver);
        // Assigning to the member keeps its address, so the pointer registered on the line before
        // stays valid while the recorded entries are dropped.
        m_HandOver = CRecordingHandOver();
        const quint32 spaceID = m_World.insertSpace(CSpace::P_ACTIVE, 0x7FF, 0, &m_LocalUser);
        CMemberFixture::loadSpaces();
        CDBFile root;
        root.setSpaceID(spaceID);
        root.setName(QStringLiteral("/"));
        root.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
        root.setGlobalID("ROOT");
        root.setCreateTime(1000.0);
        root.setCreatorID(1);
        QVERIFY(root.insert());
        // The test object lives through all test functions; without this reset the file would
        // still carry the ID and current version of the previous test.
        m_File = CDBFile();
        m_File.setSpaceID(spaceID);
        m_File.setPath(QStringLiteral("/"));
        m_File.setName(QStringLiteral("plan.txt"));
        m_File.setFlags(CDBFileFlag::Visible | CDBFileFlag::VersionConflict);
        m_File.setGlobalID("FILE");
        m_File.setCreateTime(1000.0);
        m_File.setCreatorID(1);
        QVERIFY(m_File.insert());
        // Numbering restarts at 1, which the expected parent texts "1" depend on.
        m_Counter = 0;
        // Both later versions name the first as their parent, so they are two branches from the
        // same point. The first has parent 0, meaning none.
        const CDBVersion first = addVersion(CDBVersionFlag::Conflicted, 0);
        const CDBVersion deleted = addVersion(CDBVersionFlag::Conflicted | CDBVersionFlag::Deleted, first.getID());
        const CDBVersion newest = addVersion(CDBVersionFlag::Conflicted, first.getID());
        m_Versions = { newest, deleted, first };
        // Versions need the ID of an inserted file, and the file needs the ID of an inserted
        // version. The file therefore goes in first, and its current version is added afterwards,
        // here in the object and below in the stored row.
        m_File.setCurrentVersionID(newest.getID());
        dbtest::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1 WHERE ID = %2")
                         .arg(newest.getID())
                         .arg(m_File.getID()));
    }
    void cleanup()
    {
        // Taken back before the world goes down, so that the generator no longer points to this
        // test's recorder.
        CGenerateEvent::setHandOver(nullptr);
        m_World.tearDown();
    }
    void cleanupTestCase() { sTaskManager()->stop(); }

    // The rows in the caller's order, the deleted one greyed out; the bold
    // row follows the current one; Cancel sends nothing.
    void listsVersionsAndFollowsCurrentRow()
    {
        QList<quint32> ids;
        QStringList parents;
        QList<bool> selectable;
        QList<bool> boldBefore;
        QList<bool> boldAfter;
        int runs = 0;
        // The callback just collects. QCOMPARE and QVERIFY leave a failed function with a plain
        // return, which a lambda returning int cannot contain, so the checks wait until the dialog
        // is closed.
        CModalAnswers answers([&](QDialog &dialog) {
            ++runs;
            QTreeWidget *rows = list(dialog);
            for (int row = 0; row < rows->topLevelItemCount(); ++row) {
                QTreeWidgetItem *item = rows->topLevelItem(row);
                ids << item->data(0, Qt::UserRole).toUInt();
                parents << item->text(3);
                // False only when both flags are missing, so the deleted row must be neither
                // selectable nor enabled.
                selectable << bool(item->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                boldBefore << item->font(0).bold();
            }
            // Moves from the newest version to the oldest. Bold was read in column 0 before and is
            // read in column 4 after, so the mark is checked at both ends of a row.
            rows->setCurrentItem(rows->topLevelItem(2));
            for (int row = 0; row < rows->topLevelItemCount(); ++row)
                boldAfter << rows->topLevelItem(row)->font(4).bold();
            static_cast<CDialogSolveConflict &>(dialog).ui.pubnCancel->click();
            return dialog.result();
        });
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        QCOMPARE(runs, 1);
        QCOMPARE(ids, QList<quint32>({ m_Versions[0].getID(), m_Versions[1].getID(), m_Versions[2].getID() }));
        // Column 3 shows the parent: version 1 for the newest and the deleted row, and no text for
        // the first version, whose parent ID is 0.
        QCOMPARE(parents, QStringList({ "1", "1", QString() }));
        QCOMPARE(selectable, QList<bool>({ true, false, true }));
        QCOMPARE(boldBefore, QList<bool>({ true, false, false }));
        QCOMPARE(boldAfter, QList<bool>({ false, false, true }));
        QVERIFY(m_HandOver.m_Added.isEmpty());
    }

    // Two devices of one member editing in the same minute: the rows of that
    // minute show their seconds, a row of another minute does not, and each
    // row's tool tip names the device that made it.
    void oneMinuteRowsShowSecondsAndTheirDevice()
    {
        CDBAPI api;
        quint32 laptop = 0;
        // The name carries U+202E, which reverses the direction of the text after it. The tool tip
        // has to spell it out instead of letting it act.
        QVERIFY(api.insertDevice(m_LocalUser, QStringLiteral("DEVICE-LAPTOP"), 0, 0, QDateTime::fromMSecsSinceEpoch(3000),
                                 1, QStringLiteral("laptop\u202Epot"), QStringLiteral("Linux"), laptop));
        // Loaded again with the new device; the Space keeps one root row.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_file WHERE Name = '/' AND ID <> "
                                            "(SELECT MIN(ID) FROM tbl_file WHERE Name = '/')")));
        CMemberFixture::loadSpaces();
        const QDateTime minute(QDate(2024, 3, 5), QTime(14, 7, 0));
        // Only the objects in the list change, not their rows in the database; the dialog gets
        // this list. Row 0 becomes 14:07:41, row 1 13:07:00 and row 2 14:07:12. Row 1 shares the
        // minute number but not the hour, so comparing minute numbers alone would wrongly give it
        // seconds.
        m_Versions[0].setCreatorID(laptop);
        m_Versions[0].setCreateTime(minute.addSecs(41));
        m_Versions[1].setCreateTime(minute.addSecs(-3600));
        m_Versions[2].setCreateTime(minute.addSecs(12));
        QStringList dates;
        QStringList tips;
        QStringList firstColumnTips;
        CModalAnswers answers([&](QDialog &dialog) {
            QTreeWidget *rows = list(dialog);
            for (int row = 0; row < rows->topLevelItemCount(); ++row) {
                dates << rows->topLevelItem(row)->text(4);
                tips << rows->topLevelItem(row)->toolTip(4);
                firstColumnTips << rows->topLevelItem(row)->toolTip(0);
            }
            return int(QDialog::Rejected);
        });
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        // Guards the at() calls below, which need three collected rows.
        QCOMPARE(dates.size(), 3);
        QCOMPARE(firstColumnTips, tips);
        QVERIFY2(dates.at(0).contains(QStringLiteral("07:41")) || dates.at(0).contains(QStringLiteral("7:41")),
                 qPrintable(dates.at(0)));
        // "7:12" is the end of the minute and the seconds of 14:07:12. It leaves out the hour, so
        // it fits a 12-hour as well as a 24-hour format.
        QVERIFY2(dates.at(2).contains(QStringLiteral("7:12")), qPrintable(dates.at(2)));
        QCOMPARE(dates.at(1), CGuiHelper::formatDateTime(minute.addSecs(-3600)));
        QVERIFY(dates.at(0) != dates.at(2));
        QVERIFY2(tips.at(0).contains(QStringLiteral("laptop[U+202E]pot")), qPrintable(tips.at(0)));
        QVERIFY(!tips.at(0).contains(QChar(0x202E)));
        // Row 2 still has creator 1 from addVersion(). The "<" pins the end of the sentence, so a
        // device name that merely starts with "pc" would not match.
        QVERIFY2(tips.at(2).contains(QStringLiteral("pc.<")), qPrintable(tips.at(2)));
    }

    // Accept: one set-current-version event of the chosen version in a new
    // group, which the list of operations in progress took.
    void acceptGeneratesOneEvent()
    {
        // Neither Accepted (1) nor Rejected (0), so a callback that never ran cannot pass for an
        // answer.
        int result = -1;
        CModalAnswers answers([&](QDialog &dialog) {
            QTreeWidget *rows = list(dialog);
            // Row 2 is the first version, not the file's current one, so accepting is a real
            // change.
            rows->setCurrentItem(rows->topLevelItem(2));
            static_cast<CDialogSolveConflict &>(dialog).ui.pubnAccept->click();
            result = dialog.result();
            return result;
        });
        // The progress list belongs to the main form and may already hold rows, so the test
        // compares against the count before the call.
        const int rowsBefore = sMainFormBase()->progressList()->rows().size();
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(m_HandOver.m_Added.size(), 1);
        const CEvent event = m_HandOver.m_Added.first().event;
        QCOMPARE(int(event.getEventType()), int(CEvent::ET_SetCurrentFileVersion));
        QCOMPARE(sMainFormBase()->progressList()->rows().size(), rowsBefore + 1);
        // The row is looked up by the group ID in the recorded event, which ties the list's entry
        // to the very event that was handed over.
        QVERIFY(sMainFormBase()->progressList()->progressWidget(event.header.getEventGroupGlobalID()));
    }

    // Without a current row Accept logs "item" and keeps the dialog open.
    void acceptWithoutCurrentRowDoesNothing()
    {
        // No version has ID 0, so the dialog finds no row to make current.
        m_File.setCurrentVersionID(0);
        int result = -1;
        bool hadCurrent = true;
        CAssertSpy spy;
        CModalAnswers answers([&](QDialog &dialog) {
            hadCurrent = list(dialog)->currentItem() != nullptr;
            static_cast<CDialogSolveConflict &>(dialog).ui.pubnAccept->click();
            result = dialog.result();
            return result;
        });
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        QVERIFY(!hadCurrent);
        // QDialog starts with result 0, which equals Rejected. Reading it right after the click
        // shows that Accept did not close the dialog.
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(spy.expressions(), QStringList({ "item" }));
        QVERIFY(m_HandOver.m_Added.isEmpty());
    }

    // A language change while the dialog is open translates the title, the
    // conflict text, the column headers and the buttons again.
    void languageChangeRetranslates()
    {
        QStringList texts;
        CModalAnswers answers([&](QDialog &dialog) {
            CMarkingTranslator translator;
            QCoreApplication::installTranslator(&translator);
            // The application passes a language change on to its top-level windows as posted
            // events, so the dialog has new texts only after the event loop has run.
            QCoreApplication::processEvents();
            const CDialogSolveConflict::Form &ui = static_cast<CDialogSolveConflict &>(dialog).ui;
            // Just the first line of the conflict text is compared. The file name is included as a
            // counter-check: it is data and must come through without the "~".
            texts << dialog.windowTitle() << ui.lablConflictText->text().section(QLatin1Char('\n'), 0, 0)
                  << ui.trwtConflictedVersions->headerItem()->text(0) << ui.trwtConflictedVersions->headerItem()->text(4)
                  << ui.pubnAccept->text() << ui.pubnCancel->text() << ui.lablFileName->text();
            // The translator is a local of the callback, so it is taken out, and the texts are set
            // back, before it goes out of scope.
            QCoreApplication::removeTranslator(&translator);
            QCoreApplication::processEvents();
            return int(QDialog::Rejected);
        });
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        QCOMPARE(texts, QStringList({ "~Resolve Conflict", "~Two or more versions are conflicted.", "~Version", "~Date",
                                      "~Accept", "~Cancel", "plan.txt" }));
    }

    // The header's mark is the desktop theme's picture of the conflict image,
    // as in every dialog header.
    void headerPictureFollowsTheTheme()
    {
        QImage shown;
        CModalAnswers answers([&](QDialog &dialog) {
            shown = static_cast<CDialogSolveConflict &>(dialog).ui.lablIcon->pixmap(Qt::ReturnByValue).toImage();
            return int(QDialog::Rejected);
        });
        CDialogSolveConflict::solveConflict(m_Versions, m_File, nullptr);
        const QString image = QStringLiteral(":/images/icons/images/file_conflict.png");
        // Two null images compare equal, so the theme must first be shown to have an icon for this
        // path.
        QVERIFY(!Icons::CThemeIcons::iconOfImage(image).isNull());
        QCOMPARE(shown, Icons::CThemeIcons::pixmapOfImage(image).toImage());
    }

    void noDialogForFoldersOrInvalidFiles_data()
    {
        // The second column holds the text of the failed condition as CAssertSpy records it, so a
        // renamed variable in the dialog's assertion changes the expected value.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("folder") << true << "!m_File.isDirectory()";
        QTest::newRow("not valid") << false << "m_File.isValid()";
    }

    void noDialogForFoldersOrInvalidFiles()
    {
        QFETCH(bool, folder);
        QFETCH(QString, assertion);
        // A copy, changed by the row: the folder keeps the ID and name of the valid file and
        // differs in its flags, while the other row uses a default-constructed file.
        CDBFile file = m_File;
        if (folder)
            file.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
        else
            file = CDBFile();
        int runs = 0;
        CAssertSpy spy;
        // Counts dialogs that should not appear. If one did, the returned Rejected would still end
        // it, and the test would fail on the count.
        CModalAnswers answers([&](QDialog &) {
            ++runs;
            return int(QDialog::Rejected);
        });
        CDialogSolveConflict::solveConflict(m_Versions, file, nullptr);
        QCOMPARE(runs, 0);
        QVERIFY(spy.contains(assertion));
    }
};

ZQ_GUI_TEST_MAIN(CDialogSolveConflictTest)
#include "CDialogSolveConflictTest.moc"

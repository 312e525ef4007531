/*
 * Runs imports of local files through CCopyDialog and compares the events it hands over, written
 * as short text lines, with the expected ones. The tests put source files into a temporary folder
 * and existing entries into the target on disk, in the database or both, start the dialog through
 * the progress list and then take the collected events. A callback answers the conflict questions
 * and counts them, which tells a silent import from one that asked; it has to be in place before
 * the import starts. The filter patterns are loaded once and hold for all tests.
 */
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "app/CConflictDialog.h"
#include "app/CCopyDialog.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "fs/CFSFilter.h"

// The import of dropped or pasted local files into a folder of a Space: the
// one event group it collects, the names it picks, its questions and where
// it stops.
class CCopyDialogTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;
    // Replaced in init() before a test or data row, so the same relative names can be used again
    // without meeting old files.
    QScopedPointer<QTemporaryDir> m_Source;
    // Database ID of /Docs/Sub. The ID is kept rather than the tree item, because a reload of the
    // model may drop the items.
    quint32 m_Sub = 0;
    int m_Questions = 0;

    QString source(const QString &relative) const { return m_Source->filePath(relative); }

    QString writeSource(const QString &relative, const QByteArray &content = "new content")
    {
        const QString path = source(relative);
        // Lets callers pass nested names such as "A/B/A/x.txt" without making the folders
        // themselves.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // A file of the target folder /Docs/Sub, present on disk with the
    // content of its current version.
    CDBFile existingFile(const QString &name, const QByteArray &content = "old content",
                         const QString &folder = QStringLiteral("/Docs/Sub/"))
    {
        // The last argument says whether the version is present in the folder;
        // existingEntriesThatAskNothing() passes false for the opposite case.
        const CDBFile row = m_Fixture.file(folder, name, true);
        QFile onDisk(m_Fixture.spaceRoot(QStringLiteral("Team")) + folder + name);
        onDisk.open(QIODevice::WriteOnly);
        onDisk.write(content);
        // The version needs the real size and MD5 of the content, since the import compares the
        // source with them. The default texts "old content" and "new content" are both 11 bytes
        // long, so there only the fingerprint tells them apart and makes a conflict.
        CDBAPI().updateVersionSizeAndFingerprint(QCryptographicHash::hash(content, QCryptographicHash::Md5),
                                                 row.getCurrentVersionID(), content.size());
        return row;
    }
    quint32 existingFolder(const QString &path, const QString &name)
    {
        // The parts are simply joined, so the path needs a slash at both ends: "/Docs/" and "Sub"
        // give "/Docs/Sub".
        QDir().mkpath(m_Fixture.spaceRoot(QStringLiteral("Team")) + path + name);
        return m_Fixture.row(path, name, CControllerFixture::Dir, quint32(-1)).getID();
    }

    // Looks the item up anew on each call, so it also works after the tree was rebuilt. The result
    // is null if the item is not a folder item.
    CFileModelItemFolder *sub() { return dynamic_cast<CFileModelItemFolder *>(m_Fixture.item(m_Sub)); }

    // Runs the import as the file model does; the events handed over.
    CGuiEventEntryList import(const QList<QUrl> &urls, CFileModelItemFolder *target = nullptr)
    {
        // A null target stands for /Docs/Sub here. A test that needs a null target in the dialog
        // itself has to build the dialog on its own, as refusedTargets() does.
        auto *dialog = new CCopyDialog(urls, target ? target : sub(), sMainFormBase());
        // The events are taken directly after this call with no event loop in between, so the
        // import has to be through collecting when it returns. The dialog pointer is not used
        // again afterwards.
        m_Fixture.progressList()->startProgressWidget(dialog);
        return m_Fixture.takeAdded();
    }
    // Takes names relative to the source folder and keeps their order, which the tests rely on
    // when they compare unsorted lists.
    CGuiEventEntryList import(const QStringList &relatives)
    {
        QList<QUrl> urls;
        for (const QString &relative : relatives)
            urls.append(QUrl::fromLocalFile(source(relative)));
        return import(urls);
    }

    // "dir /Docs/Sub/A" or "file /Docs/Sub/A/x.txt", in the order handed over.
    static QStringList describe(const CGuiEventEntryList &entries)
    {
        QStringList lines;
        for (const CGuiEventEntry &entry : entries) {
            const CEvent &event = entry.event;
            // An event of another type gets a line of its own, so it breaks the comparison instead
            // of passing unseen.
            const QString kind = event.getEventType() == CEvent::ET_CreateDirectory      ? QStringLiteral("dir ")
                                 : event.getEventType() == CEvent::ET_ImportFileVersion ? QStringLiteral("file ")
                                                                                        : QStringLiteral("other ");
            // The path part ends with a slash, so joining is enough: "/Docs/Sub/A/" and "x.txt"
            // give "/Docs/Sub/A/x.txt".
            lines.append(kind + event.getString(CEvent::AK_FilePath) + event.getString(CEvent::AK_FileName));
        }
        return lines;
    }
    // For folder contents, whose listing order on disk is not fixed. The parameter is a copy, so
    // the caller's list keeps its order.
    static QStringList sorted(QStringList lines)
    {
        lines.sort();
        return lines;
    }

    // Answers the conflict questions as told; counts them.
    CModalAnswers *answerWith(const QString &how, bool applyToAll = false, bool *boxShown = nullptr)
    {
        // The caller owns the returned object and has to keep it alive during the import. The
        // callback writes through boxShown, so the flag must live at least as long; the tests
        // declare it before the scoped pointer.
        return new CModalAnswers([this, how, applyToAll, boxShown](QDialog &dialog) {
            ++m_Questions;
            auto &conflict = static_cast<CConflictDialog &>(dialog);
            // Asks for the hidden flag of the box itself, because the dialog may not be on screen
            // at this point and isVisible() would then be false in any case.
            if (boxShown)
                *boxShown = !conflict.ui.chkBoxForAll->isHidden();
            // Has to be set before the answer, since the click below already ends the question.
            conflict.ui.chkBoxForAll->setChecked(applyToAll);
            if (how == QLatin1String("escape")) {
                dialog.show();
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else if (how == QLatin1String("close")) {
                // A hidden QDialog does not reject on close(), so it is shown first.
                dialog.show();
                dialog.close();
            } else if (how == QLatin1String("zero")) {
                // 0 is none of the results 3 to 6 that the buttons of the question give, so this
                // covers an end without a known answer.
                dialog.done(0);
            } else if (how == QLatin1String("row cancel")) {
                // The question is a child of the import row, which is how the row's own cancel
                // button is reached. The question is then still answered with "new version", and
                // the cancel has to win over that answer.
                qobject_cast<CCopyDialog *>(dialog.parent())->puBnCancel->click();
                conflict.onCreateNewVersion();
            } else {
                // Here the text is the object name of the button to click.
                dialog.findChild<QAbstractButton *>(how)->click();
            }
            return dialog.result();
        });
    }

private slots:
    void initTestCase()
    {
        // The user's filter file, as the start-up loads it.
        QTemporaryDir folder;
        QFile filterFile(folder.filePath(QStringLiteral("filter.txt")));
        QVERIFY(filterFile.open(QIODevice::WriteOnly));
        // The first pattern hits names such as "skip.ignored". The second hits the folder
        // "A/Cache" itself but not "A/Cache/kept.txt", because the pattern ends at the folder
        // name.
        filterFile.write("# test patterns\n*.ignored\n*/Cache\n");
        filterFile.close();
        // The temporary folder disappears at the end of this function, so the patterns have to be
        // read completely here; the later tests work without the file.
        QVERIFY(sFSFilter()->loadFilterFile(CPath::fromLocalPath(filterFile.fileName())));
    }

    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        m_Source.reset(new QTemporaryDir);
        // The parent comes first, then Sub below it, whose ID is the default target of the
        // imports.
        existingFolder(QStringLiteral("/"), QStringLiteral("Docs"));
        m_Sub = existingFolder(QStringLiteral("/Docs/"), QStringLiteral("Sub"));
        m_Questions = 0;
    }
    void cleanup()
    {
        // The controller goes down while the source files are still there; the folder is removed
        // last.
        m_Fixture.tearDownController();
        m_Source.reset();
    }

    // Folders before files, every file of a dropped folder below it, one
    // group for everything; links inside are not followed, a pipe is not
    // read and remote URLs are left out.
    void importsEverythingAsOneGroup()
    {
        const QString aJpg = writeSource(QStringLiteral("Photos/2012/a.jpg"));
        writeSource(QStringLiteral("Photos/b.txt"));
        QDir().mkpath(source(QStringLiteral("Photos/Empty")));
        QTemporaryDir elsewhere;
        QFile outside(elsewhere.filePath(QStringLiteral("outside.txt")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // On Linux this makes a symbolic link. Its target lies outside the dropped folder, so
        // following it would bring in a file the user did not drop.
        QVERIFY(QFile::link(outside.fileName(), source(QStringLiteral("Photos/linked.txt"))));
        QDir().mkpath(elsewhere.filePath(QStringLiteral("secret")));
        QFile secret(elsewhere.filePath(QStringLiteral("secret/inside.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.close();
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("secret")), source(QStringLiteral("Photos/linked folder"))));
        // The same folder is also linked at the top level and dropped directly, because a dropped
        // item and an entry found inside a folder can take different ways through the import.
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("secret")), source(QStringLiteral("linked top"))));
        // Opening a pipe for reading blocks until something writes to it, so an import that tried
        // to read this one would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(source(QStringLiteral("Photos/pipe"))).constData(), 0600) == 0);
        // Quotes, a line break and a blank before the suffix have to reach both the target name
        // and the import path unchanged.
        const QString odd = QStringLiteral("it's a \"quoted\"\nname .txt");
        writeSource(odd);

        const CGuiEventEntryList added = import(QList<QUrl>{QUrl::fromLocalFile(source(QStringLiteral("Photos"))),
                                                            QUrl(QStringLiteral("https://example.org/x.txt")),
                                                            QUrl::fromLocalFile(source(QStringLiteral("linked top"))),
                                                            QUrl::fromLocalFile(source(odd))});
        const QStringList lines = describe(added);
        // Three folders and three files are left of all that was dropped. The order inside Photos
        // depends on the file system, so the lists are sorted here and the fixed parts of the
        // order are checked separately.
        QCOMPARE(sorted(lines), sorted({"dir /Docs/Sub/Photos", "dir /Docs/Sub/Photos/2012", "dir /Docs/Sub/Photos/Empty",
                                        "file /Docs/Sub/Photos/2012/a.jpg", "file /Docs/Sub/Photos/b.txt",
                                        "file /Docs/Sub/" + odd}));
        QCOMPARE(lines.first(), QStringLiteral("dir /Docs/Sub/Photos"));
        // "2012" and "Empty" may swap places, but the three folders have to fill places 0 to 2 and
        // the files start at 3.
        QVERIFY(lines.at(2).startsWith("dir ") && lines.at(3).startsWith("file "));
        // This file was dropped after Photos and therefore comes after everything found below
        // Photos.
        QCOMPARE(lines.last(), "file /Docs/Sub/" + odd);
        QCOMPARE(m_Fixture.m_HandOver.m_Added.size(), 0); // taken
        for (const CGuiEventEntry &entry : added)
            QCOMPARE(entry.event.header.getEventGroupGlobalID(), added.first().event.header.getEventGroupGlobalID());
        // The lines were made one per event in the same order, so a position in one list is valid
        // in the other.
        const CEvent &photo = added.at(lines.indexOf("file /Docs/Sub/Photos/2012/a.jpg")).event;
        QCOMPARE(photo.getString(CEvent::AK_ImportPathAndName), aJpg);
        QCOMPARE(photo.getString(CEvent::AK_FilePath), QStringLiteral("/Docs/Sub/Photos/2012/"));
        QCOMPARE(added.last().event.getString(CEvent::AK_ImportPathAndName), source(odd));
        QCOMPARE(m_Questions, 0);
    }

    // A folder meeting a file of its name takes a free name, and only the
    // leading part of the paths below it changes.
    void folderMeetingAFileIsRenamed()
    {
        existingFile(QStringLiteral("A"));
        writeSource(QStringLiteral("A/B/A/x.txt"));
        writeSource(QStringLiteral("A/y.txt"));
        // No question is expected, but the answerer keeps the test from waiting for a user if one
        // comes up, and the counter then shows it.
        QScopedPointer<CModalAnswers> answers(answerWith(QStringLiteral("cobnNewVersion")));
        // The inner folder "A" below "B" keeps its name. Replacing the name everywhere in the path
        // would give "A (2)/B/A (2)/x.txt" instead of "A (2)/B/A/x.txt".
        QCOMPARE(sorted(describe(import(QStringList{"A"}))),
                 sorted({"dir /Docs/Sub/A (2)", "dir /Docs/Sub/A (2)/B", "dir /Docs/Sub/A (2)/B/A",
                         "file /Docs/Sub/A (2)/B/A/x.txt", "file /Docs/Sub/A (2)/y.txt"}));
        QCOMPARE(m_Questions, 0);
    }

    // A folder of the same name merges; a file identical to the current
    // version is no conflict; a trashed entry or one whose version is not in
    // the folder does not exist for the import.
    void existingEntriesThatAskNothing()
    {
        existingFolder(QStringLiteral("/Docs/Sub/"), QStringLiteral("M"));
        existingFile(QStringLiteral("same.txt"), "same", QStringLiteral("/Docs/Sub/M/"));
        writeSource(QStringLiteral("M/same.txt"), "same");
        writeSource(QStringLiteral("M/new.txt"));
        m_Fixture.row(QStringLiteral("/Docs/Sub/"), QStringLiteral("trashed.txt"),
                      CControllerFixture::File | CControllerFixture::Trashed);
        // This entry has a row but no file on disk, unlike those made by existingFile().
        m_Fixture.file(QStringLiteral("/Docs/Sub/"), QStringLiteral("away.txt"), false);
        writeSource(QStringLiteral("trashed.txt"));
        writeSource(QStringLiteral("away.txt"));

        // Skip is the telling answer here: if one of these files did ask, its line would be
        // missing from the result as well.
        QScopedPointer<CModalAnswers> answers(answerWith(QStringLiteral("pshBtnSkip")));
        // The merged folder still gets its "dir" line although it exists, while the identical
        // same.txt below it yields nothing.
        QCOMPARE(describe(import(QStringList{"M", "trashed.txt", "away.txt"})),
                 (QStringList{"dir /Docs/Sub/M", "file /Docs/Sub/M/new.txt", "file /Docs/Sub/trashed.txt",
                              "file /Docs/Sub/away.txt"}));
        QCOMPARE(m_Questions, 0);
    }

    // Ignored items produce nothing; the entries of an ignored folder are
    // still tested one by one.
    void ignoredItemsAreLeftOut()
    {
        writeSource(QStringLiteral("skip.ignored"));
        writeSource(QStringLiteral("A/Cache/kept.txt"));
        writeSource(QStringLiteral("A/Cache/dropped.ignored"));
        // There is no line for the folder "A/Cache", yet kept.txt is imported with Cache in its
        // path. dropped.ignored falls to the first pattern.
        QCOMPARE(describe(import(QStringList{"skip.ignored", "A"})),
                 (QStringList{"dir /Docs/Sub/A", "file /Docs/Sub/A/Cache/kept.txt"}));
    }

    void dropsWithoutEventsLeaveNoRow_data()
    {
        QTest::addColumn<QStringList>("urls"); // relative to the source folder unless a URL
        // Holds the exact text of the conditions that fail in the import, so rewording such a
        // condition in the dialog means changing it here too.
        QTest::addColumn<QStringList>("assertions");
        QTest::newRow("ignored") << QStringList{"skip.ignored"} << QStringList();
        QTest::newRow("identical") << QStringList{"same.txt"} << QStringList();
        // The second URL has the scheme "file" but names a host, and it is expected to be left out
        // just like the web address.
        QTest::newRow("only remote URLs") << QStringList{"https://example.org/x.txt", "file://host/share/y.txt"}
                                          << QStringList();
        // gone.txt is not written at all, neither in the source nor in the target, so the import
        // finds nothing when it gets to it.
        QTest::newRow("vanished before its turn")
            << QStringList{"gone.txt"} << QStringList{"(info.exists(Qt::CaseSensitive) && !info.isDir())"};
        // kept.txt exists in the target but not in the source, so the missing file is noticed by
        // the check made for an entry that meets an existing one. same.txt is identical and adds
        // no event.
        QTest::newRow("vanished, met at its target") << QStringList{"same.txt", "kept.txt"}
                                                     << QStringList{"info.exists()"};
    }
    void dropsWithoutEventsLeaveNoRow()
    {
        QFETCH(QStringList, urls);
        existingFile(QStringLiteral("same.txt"), "same");
        existingFile(QStringLiteral("kept.txt"));
        writeSource(QStringLiteral("same.txt"), "same");
        writeSource(QStringLiteral("skip.ignored"));
        QList<QUrl> list;
        // A colon tells a full URL from a relative name; the relative names in the table have
        // none.
        for (const QString &url : urls)
            list.append(url.contains(QLatin1Char(':')) ? QUrl(url) : QUrl::fromLocalFile(source(url)));
        // Has to be alive before the import starts, because it collects the conditions that fail
        // meanwhile.
        CAssertSpy spy;
        QVERIFY(import(list).isEmpty());
        QTEST(spy.expressions(), "assertions");
        QVERIFY(m_Fixture.progressList()->rows().isEmpty());
        // The empty path stands for the whole Space. Nobody may hold it any more, or an import
        // without events would block later operations there.
        QVERIFY(sSpacePathLockManager()
                    ->lockOf(CGenerateEvent::LockKey(m_Fixture.m_SpaceID, CPath(), false))
                    .second.isEmpty());
    }

    // Only "Copy and Create a new version" overwrites; every way of ending
    // the question without an answer stops the import and keeps what was
    // collected before it.
    void conflictAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("imported");
        // The new version keeps the place of c.txt between n2.txt and n3.txt, so the order of the
        // events is that of the drop.
        QTest::newRow("new version") << "cobnNewVersion" << QStringList{"n1.txt", "n2.txt", "c.txt", "n3.txt"};
        QTest::newRow("keep both") << "cobnNewFile" << QStringList{"n1.txt", "n2.txt", "c (2).txt", "n3.txt"};
        QTest::newRow("skip") << "pshBtnSkip" << QStringList{"n1.txt", "n2.txt", "n3.txt"};
        QTest::newRow("cancel") << "pshBtnDecline" << QStringList{"n1.txt", "n2.txt"};
        QTest::newRow("window closed") << "close" << QStringList{"n1.txt", "n2.txt"};
        QTest::newRow("escape") << "escape" << QStringList{"n1.txt", "n2.txt"};
        QTest::newRow("ended with 0") << "zero" << QStringList{"n1.txt", "n2.txt"};
        // Cancelling the row drops n1.txt and n2.txt as well, whereas the cancel of the question
        // keeps what was collected before it.
        QTest::newRow("the row's cancel button") << "row cancel" << QStringList();
    }
    void conflictAnswers()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, imported);
        // Only c.txt exists in the target, so exactly one question comes up, with two files before
        // it and one after.
        existingFile(QStringLiteral("c.txt"));
        for (const char *name : {"n1.txt", "n2.txt", "c.txt", "n3.txt"})
            writeSource(name);
        // Starts as true, so the check for false below can only pass if the callback ran and found
        // the box hidden.
        bool boxShown = true;
        QScopedPointer<CModalAnswers> answers(answerWith(how, false, &boxShown));
        const CGuiEventEntryList added = import(QStringList{"n1.txt", "n2.txt", "c.txt", "n3.txt"});
        QStringList expected;
        for (const QString &name : imported)
            expected.append("file /Docs/Sub/" + name);
        QCOMPARE(describe(added), expected);
        QCOMPARE(m_Questions, 1);
        // The folder holds only the one conflicting entry.
        QVERIFY(!boxShown);
        if (imported.isEmpty())
            QVERIFY(m_Fixture.progressList()->rows().isEmpty());
    }

    void applyToAllAnswersLaterConflicts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("imported");
        // Skip and cancel both end with an empty list here, because the very first file already
        // conflicts. The point is that one question is enough in either case.
        QTest::newRow("skip") << "pshBtnSkip" << QStringList();
        QTest::newRow("keep both") << "cobnNewFile" << QStringList{"c1 (2).txt", "c2 (2).txt", "c3 (2).txt"};
        QTest::newRow("cancel") << "pshBtnDecline" << QStringList();
    }
    void applyToAllAnswersLaterConflicts()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, imported);
        // Three existing entries with other content would mean three questions; with the box
        // ticked the first answer has to serve for c2.txt and c3.txt too.
        for (const char *name : {"c1.txt", "c2.txt", "c3.txt"}) {
            existingFile(name);
            writeSource(name);
        }
        // Starts as false, so the final check needs a callback that saw the box offered.
        bool boxShown = false;
        QScopedPointer<CModalAnswers> answers(answerWith(how, true, &boxShown));
        QStringList expected;
        for (const QString &name : imported)
            expected.append("file /Docs/Sub/" + name);
        QCOMPARE(describe(import(QStringList{"c1.txt", "c2.txt", "c3.txt"})), expected);
        QCOMPARE(m_Questions, 1);
        QVERIFY(boxShown);
    }

    // An existing entry whose version cannot be read stops the import;
    // what was collected before goes on.
    void unreadableVersionStops()
    {
        // The row refers to version 999, for which the test creates nothing.
        m_Fixture.row(QStringLiteral("/Docs/Sub/"), QStringLiteral("broken.txt"), CControllerFixture::File, 999);
        for (const char *name : {"n1.txt", "broken.txt", "n3.txt"})
            writeSource(name);
        CAssertSpy spy;
        // n3.txt is a plain new file, so its absence shows that the import stopped at broken.txt
        // and did not just skip it.
        QCOMPARE(describe(import(QStringList{"n1.txt", "broken.txt", "n3.txt"})), QStringList{"file /Docs/Sub/n1.txt"});
        QVERIFY(spy.contains(QStringLiteral("ok")));
    }

    // The target is read once: the tree may drop its items meanwhile.
    void targetOutlivesItsTreeItem()
    {
        writeSource(QStringLiteral("x.txt"));
        auto *dialog = new CCopyDialog({QUrl::fromLocalFile(source(QStringLiteral("x.txt")))}, sub(), sMainFormBase());
        // The reload falls between building the dialog and starting it, so the dialog must have
        // taken what it needs from the target in its constructor.
        m_Fixture.model()->reload();
        m_Fixture.progressList()->startProgressWidget(dialog);
        QCOMPARE(describe(m_Fixture.takeAdded()), QStringList{"file /Docs/Sub/x.txt"});
        // Imported into a Space root.
        QCOMPARE(describe(import({QUrl::fromLocalFile(source(QStringLiteral("x.txt")))},
                                 dynamic_cast<CFileModelItemFolder *>(m_Fixture.spaceItem(m_Fixture.m_SpaceID)))),
                 QStringList{"file /x.txt"});
    }

    void refusedTargets()
    {
        writeSource(QStringLiteral("x.txt"));
        const QList<QUrl> urls{QUrl::fromLocalFile(source(QStringLiteral("x.txt")))};
        {
            // The inner block ends this spy before the second one is made, so the two cases do not
            // mix their failed conditions.
            CAssertSpy spy;
            m_Fixture.progressList()->startProgressWidget(new CCopyDialog(urls, nullptr, sMainFormBase()));
            QCOMPARE(spy.expressions(), QStringList{"m_Target"});
        }
        // Fetched while the Space still exists; the deletion below comes between this lookup and
        // the start of the import.
        CFileModelItemFolder *target = sub();
        // The Space was removed meanwhile.
        dbtest::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = %1").arg(m_Fixture.m_SpaceID));
        // Deleting the row changes the database only, so the manager is told separately to drop
        // what it knows of the Space.
        sSpaceManager()->forgetSpace(m_Fixture.m_SpaceID);
        CAssertSpy spy;
        m_Fixture.progressList()->startProgressWidget(new CCopyDialog(urls, target, sMainFormBase()));
        QVERIFY(spy.contains(QStringLiteral("!space.isNull()")));
        QVERIFY(m_Fixture.takeAdded().isEmpty());
        QVERIFY(m_Fixture.progressList()->rows().isEmpty());
    }

    // Another operation holds the Space: the row says so instead of the
    // drop vanishing without a word.
    void lockedSpaceShowsTheLockRow()
    {
        writeSource(QStringLiteral("x.txt"));
        // The empty path locks the Space as a whole, and the other group name makes the lock
        // foreign to the import.
        QVERIFY(sSpacePathLockManager()->lockPaths(m_Fixture.m_SpaceID, CPath(), false, CSpacePathLockManager::Exclusive,
                                                   "other group"));
        QVERIFY(import(QStringList{"x.txt"}).isEmpty());
        const QList<CGuiEventsProgressWidget *> rows = m_Fixture.progressList()->rows();
        // Released before the checks, because a failing check leaves the function at once and the
        // lock would stay for the following tests.
        sSpacePathLockManager()->unlockPaths("other group");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->stackedWidget->currentIndex(), 1);
    }

    void screenshot()
    {
        m_Fixture.m_HandOver.m_AutoResult = -1;
        writeSource(QStringLiteral("holiday.jpg"));
        QCOMPARE(import(QStringList{"holiday.jpg"}).size(), 1);
        // value(0) gives a null pointer for an empty list, which the next check catches; first()
        // may not be called on an empty list.
        CGuiEventsProgressWidget *row = m_Fixture.progressList()->rows().value(0);
        QVERIFY(row);
        sMainFormBase()->resize(900, 700);
        sMainFormBase()->show();
        // The slot is called by its name, so renaming it still compiles and shows up only when the
        // test runs.
        QMetaObject::invokeMethod(row, "onForceShow");
        row->resize(400, 70);
        // The row is a widget inside the main form, so it is the main form's window that has to be
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(sMainFormBase()));
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(row, QStringLiteral("app-import-row"))));
        sMainFormBase()->hide();
    }
};

ZQ_GUI_TEST_MAIN(CCopyDialogTest)
#include "CCopyDialogTest.moc"

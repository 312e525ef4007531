/*
 * Checks which verdict and error code the file-name validators give for a name, depending on
 * flags, parent folder, Trash and existing entries. initTestCase() builds one set of disk files,
 * database rows and an ignore filter that the later tests share, and the expected verdicts depend
 * on which entry exists in which place. verdicts() runs once per table row and sets the
 * validator's folder, original name and Space before it validates. The remaining tests build their
 * own validators and use the same entries, so a change to the shared set can change the meaning of
 * rows far from it.
 */
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include "../ZQ2DataModules/CFileModelFixture.h"
#include "../support/CGuiTest.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "fs/CFSFilter.h"
#include "gui/CFileNameValidator.h"
#include "gui/CFileRenameValidator.h"

// The file-name validator and its rename variant on a Space folder with its
// database rows: one table of names, flags and places with the verdict and
// its reason, then the cases a table does not show (the line edit, a failing
// query, a folder outside the Space, the static test of the server dialogs).
class CFileNameValidatorTest : public QObject, public CFileModelFixture
{
    Q_OBJECT

    enum Kind { NewName, RenameFile, RenameFolder };

    CPath root() const { return CPath::fromLocalPath(spaceRoot()); }

    // Creates an empty file, which is closed when the QFile goes out of scope. A failing check
    // returns from this helper, not from its caller.
    void touch(const QString &relative)
    {
        QFile file(spaceRoot() + QLatin1Char('/') + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(setUp());
        // Disk and database differ on purpose. Existing.txt, Notes[1].txt and ExistingDir are made
        // only on disk, Other.txt, Photos, Old.txt and Inner.txt only as rows, and Report.txt and
        // Docs as both. A verdict can thus be traced to the test that gave it.
        QVERIFY(QDir().mkpath(spaceRoot() + QStringLiteral("/ExistingDir")));
        QVERIFY(QDir().mkpath(spaceRoot() + QStringLiteral("/Docs")));
        touch(QStringLiteral("Existing.txt"));
        touch(QStringLiteral("Report.txt"));
        touch(QStringLiteral("Notes[1].txt"));
        insertFile(QStringLiteral("/"), QStringLiteral("Report.txt"), File);
        insertFile(QStringLiteral("/"), QStringLiteral("Other.txt"), File);
        insertFile(QStringLiteral("/"), QStringLiteral("Docs"), Dir);
        insertFile(QStringLiteral("/"), QStringLiteral("Photos"), Dir);
        // The extra bit 0x2 makes this the trashed entry of the table: its name is free outside
        // the Trash and taken inside it.
        insertFile(QStringLiteral("/"), QStringLiteral("Old.txt"), File | 0x2);
        insertFile(QStringLiteral("/Docs/"), QStringLiteral("Inner.txt"), File);
        // Backs both the filtered rows of the table and outsideTheSpace(), which expect draft.tmpx
        // to match.
        QVERIFY(sFSFilter()->addFilter(QStringLiteral("*.tmpx")));
    }
    void cleanupTestCase()
    {
        tearDown();
        sTaskManager()->stop();
    }

    void verdicts_data()
    {
        // verdicts() fetches these columns by name and type, and the values of a row are streamed
        // in this order. A new column needs a change here, in the row helper and in verdicts().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inTrash");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");

        const int I = QValidator::Intermediate;
        const int A = QValidator::Acceptable;
        const QString none;
        // The helper's parameter types convert literals and enum values to the exact column types,
        // which Qt Test requires of streamed data.
        auto row = [&](const char *tag, int kind, const QString &original, const QString &folder, bool inTrash,
                       int flags, const QString &name, int state, int error) {
            QTest::newRow(tag) << kind << original << folder << inTrash << flags << name << state << error;
        };
        // Name rules.
        row("empty", NewName, none, none, false, 0x57, QString(), I, CFileNameValidator::EmptyFileName);
        // Each name serves as its own row tag. The last literal is split because a hex escape
        // takes every hex digit that follows: written in one piece, the c of "char" would become
        // part of the character code.
        for (const char *name : { "CON", "con", "LPT1", "CLOCK$", "ends in dot.", "ends in blank ", "a<b", "a:b",
                                  "a|b", "a*b", "a?b", "a\"b", "a\\b", "a/b", "ctl\x01" "char" })
            row(name, NewName, none, none, false, 0x57, QString::fromUtf8(name), I,
                CFileNameValidator::InvalidFileName);
        // A reserved name counts only when it stands alone: CON is refused above, while CON.txt
        // passes.
        row("CON.txt", NewName, none, none, false, 0x57, "CON.txt", A, CFileNameValidator::None);
        row("short alias lower case", NewName, none, none, false, 0x57, "abcdef~1.txt", A, CFileNameValidator::None);
        row("short alias", NewName, none, none, false, 0x57, "ABCDEF~1.TXT", I, CFileNameValidator::InvalidFileName);
        // Here the accent is a separate combining character after the e. The next row spells the
        // same visible name with one composed character and is accepted.
        row("decomposed", NewName, none, none, false, 0x57, QStringLiteral("Cafe\u0301.txt"), I,
            CFileNameValidator::InvalidFileName);
        row("composed", NewName, none, none, false, 0x57, QStringLiteral("Caf\u00e9.txt"), A, CFileNameValidator::None);
        // Length: Invalid, so that the line edit refuses the keystroke.
        row("path too long", NewName, none, none, false, 0x57, QString(250, QLatin1Char('a')), QValidator::Invalid,
            CFileNameValidator::PathTooLong);
        // Ignore filter.
        row("filtered", NewName, none, none, false, 0x57, "draft.tmpx", I, CFileNameValidator::FilteredFileName);
        // 0x53 is 0x57 without bit 0x04, and the name that was filtered in the row before now
        // passes.
        row("filtered, no filter flag", NewName, none, none, false, 0x53, "draft.tmpx", A, CFileNameValidator::None);
        // Disk: letter case ignored without 0x20.
        row("file on disk, other case", NewName, none, none, false, 0x57, "existing.TXT", I,
            CFileNameValidator::FileExistsInFS);
        row("folder on disk, other case", NewName, none, none, false, 0x57, "existingdir", I,
            CFileNameValidator::DirExistsInFS);
        // Wildcard characters of the listing's name filter are the name's own.
        row("brackets on disk, other case", NewName, none, none, false, 0x57, "notes[1].TXT", I,
            CFileNameValidator::FileExistsInFS);
        // Read as a wildcard pattern, Notes[1].txt would match Notes1.txt. Only the bracketed file
        // exists, so this name has to be free.
        row("brackets as a pattern", NewName, none, none, false, 0x57, "Notes1.txt", A, CFileNameValidator::None);
        // 0x77 is 0x57 plus bit 0x20. The same name is refused with 0x57 because of Existing.txt,
        // and passes here because the letter case differs.
        row("other case, exact case asked", NewName, none, none, false, 0x77, "existing.TXT", A,
            CFileNameValidator::None);
        row("file on disk, exact case asked", NewName, none, none, false, 0x77, "Existing.txt", I,
            CFileNameValidator::FileExistsInFS);
        // Database: the parent folder's visible entries.
        row("file in database, other case", NewName, none, none, false, 0x47, "other.TXT", I,
            CFileNameValidator::FileExistsInDB);
        // Photos has a row but no folder on disk, so the error has to be the database one even
        // though 0x57 also finds folders on disk.
        row("folder in database", NewName, none, none, false, 0x57, "photos", I, CFileNameValidator::DirExistsInDB);
        row("bit 0x80 checks the database", NewName, none, none, false, 0x87, "Other.txt", I,
            CFileNameValidator::FileExistsInDB);
        row("entry of a sub-folder", NewName, none, "Docs", false, 0x57, "inner.txt", I,
            CFileNameValidator::FileExistsInDB);
        // Inner.txt has a row under /Docs/ only. Together with the row before, this shows that
        // names are compared within one parent folder and not across the Space.
        row("name of a sub-folder's entry at the root", NewName, none, none, false, 0x57, "Inner.txt", A,
            CFileNameValidator::None);
        // The Trash: no disk test, the trashed entries of the folder.
        row("trashed entry, outside the Trash", NewName, none, none, false, 0x57, "Old.txt", A,
            CFileNameValidator::None);
        // Same name, folder and flags as the row before. Only the Trash argument differs, and it
        // turns the verdict round.
        row("trashed entry, in the Trash", NewName, none, none, true, 0x57, "Old.txt", I,
            CFileNameValidator::FileExistsInDB);
        row("file on disk, in the Trash", NewName, none, none, true, 0x57, "Existing.txt", A,
            CFileNameValidator::None);
        // Rename: the entry itself is no conflict, another entry is.
        row("rename, letter case only", RenameFile, "Report.txt", none, false, 0x57, "report.TXT", A,
            CFileNameValidator::None);
        // Report.txt exists on disk and in the database, so both tests have to leave out the entry
        // being renamed for this to pass.
        row("rename, own name", RenameFile, "Report.txt", none, false, 0x57, "Report.txt", A,
            CFileNameValidator::None);
        row("rename onto another file", RenameFile, "Report.txt", none, false, 0x57, "other.txt", I,
            CFileNameValidator::FileExistsInDB);
        // Existing.txt has no database row, so the conflict can come only from the disk test.
        row("rename onto a file only on disk", RenameFile, "Report.txt", none, false, 0x57, "Existing.txt", I,
            CFileNameValidator::FileExistsInFS);
        row("rename file onto a folder on disk", RenameFile, "Report.txt", none, false, 0x57, "ExistingDir", I,
            CFileNameValidator::DirExistsInFS);
        row("rename folder, letter case only", RenameFolder, "Docs", none, false, 0x57, "DOCS", A,
            CFileNameValidator::None);
        // Photos exists only as a row, so leaving out the renamed folder Docs must not hide other
        // folders from the database test.
        row("rename folder onto another folder", RenameFolder, "Docs", none, false, 0x57, "Photos", I,
            CFileNameValidator::DirExistsInDB);
        row("rename folder onto it in other case", RenameFolder, "Docs", none, false, 0x57, "photos", I,
            CFileNameValidator::DirExistsInDB);
    }

    void verdicts()
    {
        QFETCH(int, kind);
        QFETCH(QString, original);
        QFETCH(QString, folder);
        QFETCH(bool, inTrash);
        QFETCH(int, flags);
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(int, error);

        // Both branches are held through the base class, so validate() is reached by a virtual
        // call, as it is from a line edit. For a rename the first argument tells whether a folder
        // is renamed.
        QScopedPointer<CFileNameValidator> validator(
            kind == NewName ? new CFileNameValidator(false, flags)
                            : new CFileRenameValidator(kind == RenameFolder, flags));
        // An empty folder column means the Space root; otherwise the column is a child of it, as
        // with Docs.
        validator->setParentPath(folder.isEmpty() ? root() : root().childPath(folder), inTrash);
        validator->setOriginalName(original);
        validator->setSpaceID(m_SpaceID);
        int pos = 0;
        QCOMPARE(int(validator->validate(name, pos)), state);
        QCOMPARE(int(validator->getError()), error);
        // The text for the last error must be the one that the static lookup gives for the same
        // code.
        QCOMPARE(validator->getLastErrorText(), CFileNameValidator::getErrorText(error));
    }

    void errorTexts()
    {
        QCOMPARE(CFileNameValidator::getErrorText(CFileNameValidator::None), QString());
        QCOMPARE(CFileNameValidator::getErrorText(CFileNameValidator::EmptyFileName), QString("Filename is empty."));
        QCOMPARE(CFileNameValidator::getErrorText(CFileNameValidator::PathTooLong), QString("Filename/Path too long."));
        QCOMPARE(CFileNameValidator::getErrorText(CFileNameValidator::DirExistsInDB), QString("Directory already exists."));
        QCOMPARE(CFileNameValidator::getErrorText(CFileNameValidator::FileExistsInFS), QString("File already exists."));
        // 42 stands for a code without a text of its own and must reach the fallback.
        QCOMPARE(CFileNameValidator::getErrorText(42), QString("Unknown Error."));
    }

    // The line edit refuses the keystroke that makes the path too long and
    // keeps the text it had.
    void lineEditRefusesTooLongPath()
    {
        // Declared before the line edit and so destroyed after it. The edit keeps only a pointer
        // to its validator and does not own it.
        CFileNameValidator validator(false, 0x57);
        validator.setParentPath(root(), false);
        validator.setSpaceID(m_SpaceID);
        QLineEdit edit;
        edit.setValidator(&validator);
        // A file's path relative to the Space root may hold 157 characters
        // (258 below the longest Space root a member may have), whatever
        // this member's own root.
        QVERIFY(root().toString().length() < 100);
        // The file lies directly in the root, so its relative path is the name alone. Even with a
        // root of 99 characters, 99 + 1 separator + 158 would be 258, so refusing the 158th
        // character shows that this member's shorter root does not extend the limit.
        const QString longest(157, QLatin1Char('n'));
        edit.setText(longest);
        QVERIFY(edit.hasAcceptableInput());
        // Puts the cursor at the end without selecting, so that the key adds a character instead
        // of replacing text.
        edit.end(false);
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(edit.text(), longest);
        QCOMPARE(validator.getError(), CFileNameValidator::PathTooLong);
    }

    // A failing query lets the database test pass after its assertion.
    void failingQueryPasses()
    {
        // With these flags the table expects other.TXT to be refused because of the row for
        // Other.txt. Acceptance here can therefore come only from the failed query.
        CFileNameValidator validator(false, 0x47);
        validator.setParentPath(root(), false);
        validator.setSpaceID(m_SpaceID);
        CAssertSpy spy;
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("FROM tbl_file"));
        QString name = QStringLiteral("Other.txt");
        int pos = 0;
        QCOMPARE(validator.validate(name, pos), QValidator::Acceptable);
        QVERIFY(spy.contains(QStringLiteral("ok")));
        // Lifts the injected failure so that it does not reach the tests that run later.
        CDBConnection::current()->faultInjection().clear();
    }

    // Without a Space, or with a parent folder outside it, the filter and the
    // database tests pass after their assertions.
    void outsideTheSpace()
    {
        CAssertSpy spy;
        // No parent path and no Space ID are set. Inside the Space the filter would refuse
        // draft.tmpx, so acceptance shows that the filter test was passed over, with one
        // assertion.
        CFileNameValidator noSpace(false, 0x04);
        QString name = QStringLiteral("draft.tmpx");
        int pos = 0;
        QCOMPARE(noSpace.validate(name, pos), QValidator::Acceptable);
        QCOMPARE(spy.count(), 1);

        // 0x44 asks for the filter and the database test. Each asserts once about the folder,
        // which takes the spy's count from 1 to 3.
        CFileNameValidator outside(false, 0x44);
        outside.setParentPath(CPath::fromLocalPath(m_Root.path()), false);
        outside.setSpaceID(m_SpaceID);
        QCOMPARE(outside.validate(name, pos), QValidator::Acceptable);
        QCOMPARE(spy.count(), 3);
    }

    // The server access dialogs judge the name rules only.
    void isAcceptableJudgesNameRulesOnly()
    {
        // Existing.txt is on disk in this very folder and draft.tmpx matches the filter, yet both
        // pass. An empty CPath is enough for the calls below.
        QVERIFY(CFileNameValidator::isAcceptable(QStringLiteral("Existing.txt"), 0x01, root()));
        QVERIFY(CFileNameValidator::isAcceptable(QStringLiteral("draft.tmpx"), 0x01, CPath()));
        QVERIFY(CFileNameValidator::isAcceptable(QStringLiteral("My Server"), 0x01, CPath()));
        QVERIFY(!CFileNameValidator::isAcceptable(QStringLiteral("CON"), 0x01, CPath()));
        QVERIFY(!CFileNameValidator::isAcceptable(QString(), 0x01, CPath()));
    }
};

ZQ_GUI_TEST_MAIN(CFileNameValidatorTest)
#include "CFileNameValidatorTest.moc"

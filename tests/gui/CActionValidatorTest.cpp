/*
 * Builds validators over small database fixtures and compares their answers with the facts put in
 * beforehand. init sets up the controller before each test and each data row, and cleanup takes it
 * down, so a test prepares whatever state it needs itself. The usual path is to change the Space
 * or add rows and versions, construct a validator from an id or an item, and then ask it. The
 * clipboard test uses static predicates and needs no validator object.
 */
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CFileMimeData.h"
#include "db/CDBVersionFlag.h"
#include "gui/CActionValidator.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// The predicates the main window's actions are enabled by: Space phase,
// status words, rights, file and item facts, version facts, the clipboard.
class CActionValidatorTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;

    QSharedPointer<CSpace> space(quint32 id = 0) { return CMemberFixture::space(id ? id : m_Fixture.m_SpaceID); }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        sSettings()->setSetting(SettingID::Online, true);
    }
    void cleanup() { m_Fixture.tearDownController(); }

    void emptyValidatorAnswersFalseButNotGoneNotDeleted()
    {
        const CActionValidator none(0u);
        // Id 0 gives a validator without a Space or file. Both isSpacePathNotFound and
        // hasNoSpaceErrors are expected false: with nothing to ask about, neither an error nor its
        // absence is claimed.
        const QList<bool> answers{none.isSpaceActive(), none.isServerStatusClear(), none.isServerUsable(),
                                  none.hasNoSpaceErrors(), none.isSpacePathNotFound(), none.isSpaceStatusClear(),
                                  none.hasFileChangeRight(), none.hasDeleteFinallyRight(), none.hasPublishRight(),
                                  none.isSyncOn(), none.isFolderOrFile(), none.isFile(), none.isInTrash(),
                                  none.isFileNameValid(), none.isFileInFileSystem(), none.isContentAvailable(),
                                  none.canCopy(), none.canCreateFolder(), none.canInsertFiles(false, true),
                                  none.canRestoreMissing(), none.canInviteMembers()};
        QVERIFY(!answers.contains(true));
        // These two are phrased as negatives, so without a Space they hold, unlike the list above.
        QVERIFY(none.isSpaceNotGone());
        QVERIFY(none.isSpaceNotDeleted());
    }

    void statusWords_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<bool>("noErrors");
        QTest::addColumn<bool>("statusClear");
        QTest::addColumn<bool>("serverUsable");
        QTest::addColumn<bool>("serverClear");
        QTest::newRow("clear") << 0u << 0 << true << true << true << true;
        // The two status predicates differ in strictness: 0x20 makes the status not clear yet
        // counts as no error, while 0x1 fails both.
        QTest::newRow("offline only") << 0x20u << 0 << true << false << true << true;
        QTest::newRow("path not found") << 0x1u << 0 << false << false << true << true;
        // 0x14 is 0x10 | 0x4, two bits together: the server status is no longer clear but the
        // server stays usable. 0x400 in the next row fails both.
        QTest::newRow("deleted on server, out of space") << 0u << 0x14 << true << true << true << false;
        QTest::newRow("host missing") << 0u << 0x400 << true << true << false << false;
    }
    void statusWords()
    {
        QFETCH(quint32, status);
        QFETCH(int, serverStatus);
        QFETCH(bool, noErrors);
        QFETCH(bool, statusClear);
        QFETCH(bool, serverUsable);
        QFETCH(bool, serverClear);
        if (status)
            space()->setStatusFlags(status);
        space()->setServerStatus(serverStatus);
        const CActionValidator validator(m_Fixture.m_RootID);
        QCOMPARE(validator.hasNoSpaceErrors(), noErrors);
        QCOMPARE(validator.isSpaceStatusClear(), statusClear);
        QCOMPARE(validator.isServerUsable(), serverUsable);
        QCOMPARE(validator.isServerStatusClear(), serverClear);
        // The expected value comes from bit 0x1 of the row's own status, so it needs no column:
        // 0x20 & 0x1 is 0, hence false.
        QCOMPARE(validator.isSpacePathNotFound(), bool(status & 0x1));
    }

    void contentAvailability_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<quint32>("versionFlags");
        QTest::addColumn<bool>("available");
        QTest::newRow("directory") << CGuiOperationFixture::Dir << 0u << true;
        QTest::newRow("virtual directory") << (CGuiOperationFixture::Dir | quint32(CDBFileFlag::Virtual)) << 0u << false;
        QTest::newRow("file in the cache") << CGuiOperationFixture::File << quint32(CDBVersionFlag::Archived) << true;
        QTest::newRow("file not in the cache") << CGuiOperationFixture::File << 0u << false;
    }
    void contentAvailability()
    {
        QFETCH(quint32, flags);
        QFETCH(quint32, versionFlags);
        QFETCH(bool, available);
        const CDBFile row = m_Fixture.row(QStringLiteral("/"), QStringLiteral("entry"), flags);
        // Only entries without the Directory flag get a version. For a file the answer turns on
        // that version's Archived flag, for a directory on the flags of its own row.
        if (!(flags & CDBFileFlag::Directory))
            m_Fixture.addVersion(row, false, versionFlags);
        QCOMPARE(CActionValidator(row.getID()).isContentAvailable(), available);
    }

    void restoreMissingOnSpacesAndFoldersEvenWhenPresent()
    {
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const CDBFile present = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("a.txt"), true);
        const CDBFile missing = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("b.txt"), false);
        QVERIFY(CActionValidator(m_Fixture.spaceItem(m_Fixture.m_SpaceID)).canRestoreMissing());
        QVERIFY(CActionValidator(m_Fixture.item(folder)).canRestoreMissing());
        QVERIFY(!CActionValidator(m_Fixture.item(present.getID())).canRestoreMissing());
        QVERIFY(CActionValidator(m_Fixture.item(missing.getID())).canRestoreMissing());
        // Not while the Space folder is missing.
        space()->setStatusFlags(0x1);
        // The same folder passed above, so the refusal comes from the flag just set, the bit that
        // isSpacePathNotFound answers to in statusWords.
        QVERIFY(!CActionValidator(m_Fixture.item(folder)).canRestoreMissing());
    }

    void rightsAndItems()
    {
        // This second Space grants eFileChange and nothing else, so a right that is reported too
        // freely shows up here.
        const quint32 limited = m_Fixture.addSpace(QStringLiteral("Limited"), CRightMap::eFileChange);
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true, limited,
                                            QStringLiteral("Limited"));
        const CActionValidator validator(m_Fixture.item(file.getID()));
        QVERIFY(validator.hasFileChangeRight());
        QVERIFY(!validator.hasDeleteFinallyRight());
        QVERIFY(!validator.hasPublishRight());
        QVERIFY(validator.isFile());
        QVERIFY(validator.canCopy());
        QVERIFY(!validator.isInTrash());
        QVERIFY(!validator.canInviteMembers());
        const CDBFile trashed = m_Fixture.row(QStringLiteral("/"), QStringLiteral("old.txt"),
                                              CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        const CActionValidator inTrash(m_Fixture.item(trashed.getID(), true));
        QVERIFY(inTrash.isInTrash());
        QVERIFY(!inTrash.canCopy());
        QVERIFY(!inTrash.canCreateFolder());
    }

    void versionFacts()
    {
        CDBFile file = m_Fixture.row(QStringLiteral("/"), QStringLiteral("v.txt"), CGuiOperationFixture::File);
        const quint32 deleted = m_Fixture.addVersion(file, false, CDBVersionFlag::Deleted);
        const quint32 current = m_Fixture.addVersion(file, true, CDBVersionFlag::Archived);

        // The has... answers hold if one version of the selection fits, so deleted and undeleted
        // are both true. isCurrentVersion wants a single version: with two selected it is false
        // although one of them is current.
        const CActionValidator both(file.getID(), {deleted, current});
        QVERIFY(both.hasDeletedVersions());
        QVERIFY(both.hasUndeletedVersions());
        QVERIFY(both.hasCurrentVersion());
        QVERIFY(!both.isSingleVersion());
        QVERIFY(!both.isCurrentVersion());
        // One version is deleted and the other carries Archived, the flag contentAvailability uses
        // for a file in the cache, so the pair offers nothing to download.
        QVERIFY(!both.hasDownloadableVersions());

        const CActionValidator single(file.getID(), {current});
        QVERIFY(single.isSingleVersion());
        QVERIFY(single.isCurrentVersion());

        // The spy has to exist before the constructor runs, because the assertion is expected to
        // have fired by the time construction ends.
        CAssertSpy spy;
        const CActionValidator broken(file.getID(), {current, 999999, deleted});
        QCOMPARE(spy.expressions(), QStringList{"version.isValid()"});
        // 999999 matches no version, and reading stops there: current comes before it and counts,
        // deleted comes after it and does not. The selection is not reported as single even though
        // just one version was taken in.
        QVERIFY(broken.hasUndeletedVersions());
        QVERIFY(broken.hasCurrentVersion());
        QVERIFY(!broken.hasDeletedVersions());
        QVERIFY(!broken.isSingleVersion());
    }

    void inviteInAnySpaceOnlyWithoutASpace()
    {
        QVERIFY(CActionValidator(0u).canInviteInAnySpace());
        QVERIFY(!CActionValidator(m_Fixture.m_RootID).canInviteInAnySpace());
        QVERIFY(CActionValidator(m_Fixture.m_RootID).canInviteMembers());
        // Turning off transfer for the fixture's Space is enough to take the answer away, although
        // the validator itself names no Space.
        QVERIFY(space()->setTransferEnabled(false));
        QVERIFY(!CActionValidator(0u).canInviteInAnySpace());
    }

    void clipboardHasFiles_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("expected");
        QTest::newRow("rows of the tree") << "rows" << true;
        // This row also gets a local file URL, which alone would give true: the private format in
        // a plain QMimeData outweighs it.
        QTest::newRow("private format in a foreign object") << "foreign" << false;
        QTest::newRow("local files") << "local" << true;
        QTest::newRow("remote addresses only") << "remote" << false;
        QTest::newRow("text") << "text" << false;
    }
    void clipboardHasFiles()
    {
        QFETCH(QString, content);
        QFETCH(bool, expected);
        QMimeData *data = content == "rows" ? new CFileMimeData : new QMimeData;
        if (content == "rows" || content == "foreign")
            data->setData(CFileMimeData::FileDataFormat, "1");
        if (content == "foreign" || content == "local")
            data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        // The second address has the file scheme but names a host, so it must not pass as a local
        // file.
        if (content == "remote")
            data->setUrls({QUrl(QStringLiteral("https://example.org/a.txt")), QUrl(QStringLiteral("file://host/b"))});
        if (content == "text")
            data->setText(QStringLiteral("hello"));
        // The clipboard takes ownership of data, so nothing is deleted here.
        QApplication::clipboard()->setMimeData(data);
        QCOMPARE(CActionValidator::clipboardHasFiles(), expected);
        QVERIFY(CActionValidator::isRegularView());
        QVERIFY(!CActionValidator::isInvitationView());
    }
};

ZQ_GUI_TEST_MAIN(CActionValidatorTest)
#include "CActionValidatorTest.moc"

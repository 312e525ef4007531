/*
 * Checks how CHistory turns events, status codes and kind numbers into the texts of a history
 * entry. Most event tests build a CEvent, pass it through describe() and compare the resulting
 * kind and subject; the others call the text and detail functions directly. Where a slot has a
 * partner ending in _data, Qt Test runs that partner first and then the slot once per row, so
 * column names and types must match the QFETCH lines. The kind numbers are shared: the value
 * describeEvent() yields is also what eventText() and statusText() take.
 */
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CHistory.h"
#include "db/CDBGlobal.h"
#include "events/CEvent.h"

namespace {

// Built from the code point, so the source file stays plain ASCII and does not depend on the
// compiler's input encoding.
const QString s_Arrow = QString(QChar(0x2794));

// Leaves out the new path or new name attribute when the argument is empty, so the event lacks the
// key instead of carrying an empty string. Both trash flags are set in either case.
CEvent moveFile(const QString &path, const QString &name, const QString &newPath, const QString &newName,
                bool sourceTrashed, bool targetTrashed)
{
    CEvent event(CEvent::ET_MoveFile);
    event.setString(CEvent::AK_LocalPath, path);
    event.setString(CEvent::AK_LocalName, name);
    if (!newPath.isEmpty())
        event.setString(CEvent::AK_FileNewPath, newPath);
    if (!newName.isEmpty())
        event.setString(CEvent::AK_FileNewName, newName);
    event.setBool(CEvent::AK_SourceTrashed, sourceTrashed);
    event.setBool(CEvent::AK_TargetTrashed, targetTrashed);
    return event;
}

// Gathers the output arguments of describeEvent(). The defaults matter: an output that the call
// does not touch keeps them, which is how a test can see that nothing was written.
struct Described
{
    int kind = 0;
    QString subject;
    QString details;
    QString userName;
    double startTime = 0.0;
};

// Passes null strings for the old path and name, so the subject comes from the attributes of the
// event itself; oldPathArgumentWins() covers the other case. The event is taken by non-const
// reference, so callers need a named object.
Described describe(CEvent &event, bool keep = false)
{
    Described out;
    CHistory::describeEvent(event, keep, QString(), QString(), out.kind, out.subject, out.details, out.userName,
                            out.startTime);
    return out;
}

} // namespace

class CHistoryTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix the joining rules: one slash between path and name, and one closing slash for a
    // directory, even when the path or the name already ends in a slash.
    void subjectPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QByteArray>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file") << "/Docs" << "a.txt" << false << QByteArray() << "/Docs/a.txt";
        QTest::newRow("directory") << "/Docs" << "New" << true << QByteArray() << "/Docs/New/";
        QTest::newRow("path with slash") << "/Docs/" << "New" << true << QByteArray() << "/Docs/New/";
        QTest::newRow("name with slash") << "/Docs" << "New/" << true << QByteArray() << "/Docs/New/";
        // The fallback replaces the whole subject only when path and name are both empty. With a
        // name present, as in the last row, it is ignored and "..." stands for the missing path.
        QTest::newRow("fallback id") << "" << "" << false << QByteArray("G-17") << "G-17";
        QTest::newRow("nothing") << "" << "" << false << QByteArray() << ".../...";
        QTest::newRow("name only") << "" << "a.txt" << false << QByteArray("G-17") << ".../a.txt";
    }
    void subjectPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, directory);
        QFETCH(QByteArray, fallback);
        QFETCH(QString, expected);
        QCOMPARE(CHistory::makeSubjectPath(path, name, directory, fallback), expected);
    }

    // An empty newPath or newName means the event has no such attribute, and the old value then
    // carries over: "/Docs" and "a.txt" with only newName "b.txt" give "/Docs/b.txt" as the
    // target.
    void fileMoves_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("sourceTrashed");
        QTest::addColumn<bool>("targetTrashed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::newRow("rename") << "" << "b.txt" << false << false << 15 << "/Docs/a.txt " + s_Arrow + " /Docs/b.txt";
        QTest::newRow("move") << "/Archive" << "" << false << false << 16 << "/Docs/a.txt " + s_Arrow + " /Archive/a.txt";
        // A move that crosses the trash shows a single path without an arrow: the source when
        // going in, the target when coming out. The flags decide the kind here, since the new path
        // is the same as in the plain move.
        QTest::newRow("into trash") << "/Archive" << "" << false << true << 17 << "/Docs/a.txt";
        QTest::newRow("out of trash") << "/Archive" << "" << true << false << 18 << "/Archive/a.txt";
    }
    void fileMoves()
    {
        QFETCH(QString, newPath);
        QFETCH(QString, newName);
        QFETCH(bool, sourceTrashed);
        QFETCH(bool, targetTrashed);
        QFETCH(int, kind);
        QFETCH(QString, subject);
        CEvent event = moveFile("/Docs", "a.txt", newPath, newName, sourceTrashed, targetTrashed);
        const Described out = describe(event);
        QCOMPARE(out.kind, kind);
        QCOMPARE(out.subject, subject);
        // The start time is the event's own time stamp, sent through the same conversion on both
        // sides, so the check does not depend on the current time.
        QCOMPARE(out.startTime, CDBGlobal::dateTimeToDouble(event.getTimeStamp()));
    }

    // A move event without new path or name still counts as a rename, kind 15. With keep set, the
    // subject is not written and stays null as in a fresh Described; without it, the same path
    // appears on both sides of the arrow.
    void unchangedMoveKeepsSubjectOnlyWhenAsked()
    {
        CEvent event = moveFile("/Docs", "a.txt", QString(), QString(), false, false);
        const Described kept = describe(event, true);
        QCOMPARE(kept.kind, 15);
        QVERIFY(kept.subject.isNull());
        const Described shown = describe(event, false);
        QCOMPARE(shown.subject, "/Docs/a.txt " + s_Arrow + " /Docs/a.txt");
    }

    void oldPathArgumentWins()
    {
        CEvent event = moveFile("/Docs", "a.txt", QString(), "b.txt", false, false);
        Described out;
        // The old path and name arguments replace those in the event. As the event has no new
        // path, the target takes its folder from the argument as well: "/Old" plus "b.txt", not
        // "/Docs/b.txt".
        CHistory::describeEvent(event, false, "/Old", "x.txt", out.kind, out.subject, out.details, out.userName,
                                out.startTime);
        QCOMPARE(out.subject, "/Old/x.txt " + s_Arrow + " /Old/b.txt");
    }

    void directoryMoves_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<bool>("sourceTrashed");
        QTest::addColumn<bool>("targetTrashed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::newRow("rename") << "" << false << false << 11 << "/Docs/New/ " + s_Arrow + " /Docs/Old/";
        // The test puts the new name "Old" into every event, yet a changed path yields
        // "/Archive/New/". For a move the directory keeps its name, and the new name counts only
        // for the rename row.
        QTest::newRow("move") << "/Archive" << false << false << 12 << "/Docs/New/ " + s_Arrow + " /Archive/New/";
        QTest::newRow("into trash") << "/Trash" << false << true << 13 << "/Docs/New/";
        QTest::newRow("out of trash") << "/Docs" << true << false << 14 << "/Docs/New/";
    }
    void directoryMoves()
    {
        QFETCH(QString, newPath);
        QFETCH(bool, sourceTrashed);
        QFETCH(bool, targetTrashed);
        QFETCH(int, kind);
        QFETCH(QString, subject);
        CEvent event(CEvent::ET_MoveDirectory);
        // Directory events carry their location under AK_FilePath and AK_FileName, whereas the
        // file moves above use AK_LocalPath and AK_LocalName.
        event.setString(CEvent::AK_FilePath, "/Docs");
        event.setString(CEvent::AK_FileName, "New");
        event.setString(CEvent::AK_FileNewName, "Old");
        if (!newPath.isEmpty())
            event.setString(CEvent::AK_FileNewPath, newPath);
        event.setBool(CEvent::AK_SourceTrashed, sourceTrashed);
        event.setBool(CEvent::AK_TargetTrashed, targetTrashed);
        const Described out = describe(event);
        QCOMPARE(out.kind, kind);
        QCOMPARE(out.subject, subject);
    }

    // Equal creator and invitee names are not enough for kind 10: "alice" inviting "alice" gives
    // 10, but "bob" inviting "bob" gives 8, the same as an invitation to somebody else.
    void invitations_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("invitee");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::newRow("self") << "alice" << "alice" << 10 << "alice";
        QTest::newRow("other") << "alice" << "bob" << 8 << "bob";
        QTest::newRow("by e-mail") << "alice" << "" << 9 << "carol@example.org";
        QTest::newRow("other creator naming himself") << "bob" << "bob" << 8 << "bob";
    }
    void invitations()
    {
        QFETCH(QString, creator);
        QFETCH(QString, invitee);
        QFETCH(int, kind);
        QFETCH(QString, subject);
        // The services object is created before the event and so outlives it. The creator name is
        // set before the event is given a creator and described, and it must come back as the user
        // name.
        CFakeCoreServices services;
        services.m_CreatorName = creator;
        CEvent event(CEvent::ET_InviteUser);
        event.header.setCreator(1);
        if (!invitee.isEmpty())
            event.setString(CEvent::AK_UserName, invitee);
        // The e-mail address is present in every row, so the rows with an invitee also show that
        // the user name takes precedence over it. The address becomes the subject only when
        // AK_UserName is missing.
        event.setString(CEvent::AK_RegistrationEmail, "carol@example.org");
        const Described out = describe(event);
        QCOMPARE(out.kind, kind);
        QCOMPARE(out.subject, subject);
        QCOMPARE(out.userName, creator);
    }

    void versionsAndUntouchedTypes()
    {
        CEvent current(CEvent::ET_SetCurrentFileVersion);
        current.setString(CEvent::AK_LocalPath, "/Docs");
        current.setString(CEvent::AK_LocalName, "a.txt");
        current.setUInt(CEvent::AK_VersionNo, 4);
        // A list is stored in the details as one string joined by a comma and a space, so 2 and 3
        // read back as "2, 3".
        current.setUIntList(CEvent::AK_ConflictedVersionNos, QList<uint> { 2, 3 });
        const Described out = describe(current);
        QCOMPARE(out.kind, 21);
        QCOMPARE(CHistory::getDetail(out.details, "VersionNo", "-"), QStringLiteral("4"));
        QCOMPARE(CHistory::getDetail(out.details, "ConflictedVersionNos", "-"), QStringLiteral("2, 3"));
        // The number in brackets is taken from the VersionNo detail. With empty details the same
        // kind gives the bare text, without empty brackets.
        QCOMPARE(CHistory::eventText(out.kind, out.details), QStringLiteral("Set Current File Version (4)"));
        QCOMPARE(CHistory::eventText(21, QString()), QStringLiteral("Set Current File Version"));

        // Types without a history kind keep what was passed in.
        CEvent other(CEvent::ET_SetVersionData);
        Described untouched;
        // Values other than the defaults are seeded, so that a reset to 0 or to an empty string
        // would show up as well as a wrong kind.
        untouched.kind = 7;
        untouched.subject = "keep";
        CHistory::describeEvent(other, false, QString(), QString(), untouched.kind, untouched.subject,
                                untouched.details, untouched.userName, untouched.startTime);
        QCOMPARE(untouched.kind, 7);
        QCOMPARE(untouched.subject, QStringLiteral("keep"));

        CEvent deleted(CEvent::ET_DeleteFileVersion);
        deleted.setByteArray(CEvent::AK_VersionGlobalID, "V-1");
        // This event has neither path nor name, so its version ID serves as the subject.
        QCOMPARE(describe(deleted).subject, QStringLiteral("V-1"));
        QCOMPARE(describe(deleted).kind, 19);
    }

    void details()
    {
        // Details may start out as plain text. The first setDetail() wraps them in a "<Details>"
        // structure and keeps the old text as the "Error" entry, so nothing is lost.
        QString details = "Timeout";
        CHistory::setDetail(details, "VersionNo", "3");
        QCOMPARE(CHistory::getDetail(details, "Error", "-"), QStringLiteral("Timeout"));
        QCOMPARE(CHistory::getDetail(details, "VersionNo", "-"), QStringLiteral("3"));
        QVERIFY(details.startsWith("<Details>"));
        CHistory::setDetail(details, "VersionNo", "5");
        // One entry contains its name twice, in the opening and the closing tag. A count of 2
        // therefore proves that the second setDetail() replaced the value; a second entry would
        // make it 4.
        QCOMPARE(details.count("VersionNo"), 2);
        QCOMPARE(CHistory::getDetail(details, "VersionNo", "-"), QStringLiteral("5"));

        // Unwrapped text answers only to "Error"; another name returns the default. A null string
        // has no error text, so even "Error" returns the default.
        QCOMPARE(CHistory::getDetail("Timeout", "Error", "-"), QStringLiteral("Timeout"));
        QCOMPARE(CHistory::getDetail("Timeout", "VersionNo", "-"), QStringLiteral("-"));
        QCOMPARE(CHistory::getDetail(QString(), "Error", "-"), QStringLiteral("-"));
    }

    // The text depends on status and kind together. Negative statuses describe transfers: with the
    // same kind 3, -4 reads as a running download and -1 as a scheduled upload. An unknown status
    // gives an empty string.
    void texts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("sent delete") << 140 << 17 << "Delete File Sent";
        QTest::newRow("sent version") << 150 << 3 << "New Version Uploaded";
        QTest::newRow("archiving dir") << 125 << 20 << "Deleting Directory";
        // Kind 0 still gets a version text for status 500, although eventText() calls the same
        // kind "Unknown".
        QTest::newRow("received") << 500 << 0 << "New Version Received";
        QTest::newRow("applied") << 520 << 22 << "Directory Created";
        QTest::newRow("sending") << 290 << 8 << "Sending Event";
        QTest::newRow("download running") << -4 << 3 << "Download in Progress";
        QTest::newRow("upload queued") << -1 << 3 << "Upload Scheduled";
        QTest::newRow("unknown status") << 999 << 3 << "";
    }
    void texts()
    {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(CHistory::statusText(status, kind), text);
    }

    void eventTexts()
    {
        QCOMPARE(CHistory::eventText(0, QString()), QStringLiteral("Unknown"));
        QCOMPARE(CHistory::eventText(20, QString()), QStringLiteral("Deleted Directory"));
        // Kinds outside the table, below it or past its end, give an empty string; "Unknown" is
        // reserved for kind 0.
        QVERIFY(CHistory::eventText(24, QString()).isEmpty());
        QVERIFY(CHistory::eventText(-1, QString()).isEmpty());
        QString details;
        CHistory::setDetail(details, "VersionNo", "2");
        QCOMPARE(CHistory::eventText(3, details), QStringLiteral("New Version (2)"));
        // The same details with a version number leave kind 2 unchanged, so the number is added
        // only for certain kinds, such as 3 and 21.
        QCOMPARE(CHistory::eventText(2, details), QStringLiteral("Create File"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the full class definition; without it the link fails for lack of the meta-object code.
ZQ_TEST_MAIN(CHistoryTextsTest)
#include "CHistoryTextsTest.moc"

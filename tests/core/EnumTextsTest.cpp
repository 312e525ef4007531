/*
 * Checks the texts shown for stored enumeration numbers. Each row carries a formatting function, a
 * number and the expected text, so a single test body serves them all by calling the function it
 * fetched. Lambdas bind the enumeration name and the flag switch where a formatter needs more than
 * the number.
 */
#include <QtTest>
#include <functional>

#include "CTestEnvironment.h"
#include "core/EnumTexts.h"

using EnumFormat = std::function<QString(int)>;
// Qt must know the type as a metatype before a test data column can hold it.
Q_DECLARE_METATYPE(EnumFormat)

class EnumTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        using Format = EnumFormat;
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");

        const Format phase = formatSpacePhase;
        const Format options = formatSpacePhaseOptions;
        const Format server = formatServerFlags;
        const Format address = formatAddressFlags;
        const Format joinMode = [](int v) { return formatSpaceEnum("JoinMode", v, false); };
        const Format spaceServer = [](int v) { return formatSpaceEnum("SpaceServerFlags", v, true); };
        // An enumeration name that is not known still gives a text, with the plain number in the
        // brackets.
        const Format unknownEnum = [](int v) { return formatSpaceEnum("Nothing", v, false); };

        QTest::newRow("phase active") << phase << 5 << "CSpace::Phase (P_ACTIVE)";
        QTest::newRow("phase unnamed") << phase << 99 << "CSpace::Phase (99)";
        QTest::newRow("phase deleted") << phase << 100 << "CSpace::Phase (P_DELETED)";
        QTest::newRow("options none") << options << 0 << "CSpace::PhaseOptions (PF_None)";
        QTest::newRow("options move") << options << 1 << "CSpace::PhaseOptions (PF_MoveFilesFromBackupInFS)";
        QTest::newRow("options unnamed bit") << options << 2 << "CSpace::PhaseOptions (2)";
        // Flag names in their declared order, unnamed bits left out.
        QTest::newRow("server 5") << server << 5 << "CServer::Flags (IsCompanyServer|UseHttpsForPublish)";
        // Unlike the phase options, where 0 is PF_None, this enumeration has no name for 0, so the
        // number is shown.
        QTest::newRow("server 0 has no name") << server << 0 << "CServer::Flags (0)";
        // 9 is 1 + 8. Bit 1 has a name and bit 8 has none, so the 8 is dropped; on its own, as in
        // the next row, it is shown as a number.
        QTest::newRow("server 9") << server << 9 << "CServer::Flags (IsCompanyServer)";
        QTest::newRow("server 8") << server << 8 << "CServer::Flags (8)";
        // One name only, although the column holds flags.
        QTest::newRow("address 1") << address << 1 << "CUserAddress::AFlags (A_Invisible)";
        QTest::newRow("address 3") << address << 3 << "CUserAddress::AFlags (3)";
        // The value must have exactly the column's type, so a bare function is wrapped in Format
        // first.
        QTest::newRow("user status gap") << Format(formatUserStatus) << 3 << "CSpaceUser::UStatus (3)";
        QTest::newRow("user status") << Format(formatUserStatus) << 5 << "CSpaceUser::UStatus (U_KICKED)";
        QTest::newRow("join mode") << joinMode << 2 << "CSpace::JoinMode (JM_DownloadAllVersions)";
        QTest::newRow("space server flags")
            << spaceServer << 1 << "CSpace::SpaceServerFlags (SF_UseHttpsForPublish)";
        QTest::newRow("unknown enumeration") << unknownEnum << 4 << "CSpace::Nothing (4)";
        QTest::newRow("history origin") << Format(formatHistoryOrigin) << 2 << "History::_Origin_ (H_GUI)";
        QTest::newRow("publish phase") << Format(formatPublishPhase) << 8 << "CPublish::Phase (ToDelete)";
    }

    void texts()
    {
        QFETCH(EnumFormat, format);
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(format(value), text);
    }
};

ZQ_TEST_MAIN(EnumTextsTest)
#include "EnumTextsTest.moc"

/*
 * Paints the invitation page in two modes and keeps a screenshot of each. One page object goes
 * through both: first it lists an invitation registered with sRegServer, then it is switched to
 * recovering a Space that the test points to a folder of its own. The checks only ask whether
 * something was painted; no picture is compared with a stored one.
 */
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamWriter>

#include "core/CTaskManager.h"
#include "../spaceWizard/CInviteTestFixture.h"
#include "../support/CGuiTest.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "gui/CDialogInvitation.h"
#include "system/platform/CPlatformVolume.h"

// The invitation page for a password-protected invitation and for a Space
// to recover, seen once under Xvfb.
class CInvitationScreenshotTest : public QObject
{
    Q_OBJECT

    CInviteTestFixture f;
    // Gives the Spaces real folders; QTemporaryDir removes them when the test object is destroyed.
    QTemporaryDir m_Tree;

    // Builds the invitation the way it would arrive, as an XML document that loadDocument parses,
    // instead of setting single fields.
    static QSharedPointer<CInvitation> protectedInvitation()
    {
        QString xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement(QStringLiteral("document"));
        const QList<QPair<QString, QString>> elements = {
            { "Command", "101" },           { "SpaceURL", "00" },           { "SpaceKey", "00" },
            { "SpaceRights", "00" },        { "UserName", "bob" },          { "UserDisplayName", "Bob Example" },
            { "SpaceName", "Holiday Photos" }, { "OriginalName", "Holiday Photos" },
            { "FileSystemSize", "1536" },   { "FileCount", "3" },
            { "InviteTime", "1600000000000" }, { "Comment", "Please join my Space." },
        };
        for (const auto &element : elements)
            writer.writeTextElement(element.first, element.second);
        writer.writeEndElement();
        QSharedPointer<CInvitation> invitation(new CInvitation);
        invitation->loadDocument(xml);
        // The row id is set by hand because this invitation never comes from a database. The test
        // later removes it by the same id.
        invitation->setRowID(1);
        return invitation;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        QVERIFY(QDir().mkpath(m_Tree.filePath("Spaces")));
        QVERIFY(QDir().mkpath(m_Tree.filePath("Work/Docs")));
        sSettings()->setSetting(SettingID::SpacesPath, m_Tree.filePath("Spaces"));
        // Reports 2^40 bytes (1 TiB) for both values, so that the page does not depend on the disk
        // of the machine.
        CPlatformVolume::setTestDiskSpace(qint64(1) << 40, qint64(1) << 40);
    }
    void cleanupTestCase()
    {
        CPlatformVolume::setTestDiskSpace(-1, -1);
        f.tearDown();
        sTaskManager()->stop();
    }

    void passwordInvitationAndRecoverEntry()
    {
        // Registered before the page is created and switched to the invitations, so that it is
        // there when the page looks for it.
        sRegServer()->addInvitation(protectedInvitation());
        CDialogInvitation page;
        page.resize(420, 716);
        page.setMode(CDialogInvitation::eInvitations);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::keyClicks(page.lnEditPassword, QStringLiteral("secret"));
        QCoreApplication::processEvents();
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&page, QStringLiteral("gui-invitation-page-password"))));

        const quint32 id = f.space(QStringLiteral("Docs"));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2")
                         .arg(m_Tree.filePath("Work/Docs"))
                         .arg(id));
        // The statement above changes only the database. The Spaces have to be loaded again before
        // the page can see the new root.
        CMemberFixture::loadSpaces();
        // In the recover mode the list holds Space ids, not the row ids of invitations.
        page.setInvitations({ qint32(id) });
        page.setMode(CDialogInvitation::eRecoverRestore);
        page.psbnAdvanced->click();
        QCoreApplication::processEvents();
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&page, QStringLiteral("gui-invitation-page-recover"))));
        // Also proves that showing the page and typing a password did not use up the invitation.
        QVERIFY(sRegServer()->removeInvitation(1));
    }
};

ZQ_GUI_TEST_MAIN(CInvitationScreenshotTest)
#include "CInvitationScreenshotTest.moc"

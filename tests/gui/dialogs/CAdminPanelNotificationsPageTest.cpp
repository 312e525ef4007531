/*
 * Builds the real settings panel on a temporary settings file and checks both directions: stored
 * values must appear in the widgets, and changes in the widgets must be stored. Which events are
 * notified, and how, is held in two bit masks, one for the screen and one for email. The settings
 * persist between the tests, so each test first sets the values it depends on, and some put values
 * back at the end. Widgets are found by object name, so renaming one in the panel breaks the tests
 * here.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "gui/dialogs/CAdminPanel.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

using GuiTest::child;
using GuiTest::comboTexts;

// The settings that openingStoresNothing() compares before and after. A new setting of the page is
// covered by that test only once it is listed here.
const int NotificationSettings[] = {
    SettingID::NotificationCount, SettingID::NotificationDisplayPosition,
    SettingID::NotificationDisplayDuration, SettingID::ShowApplicationAlertOnNotification,
    SettingID::DisplayNotificationCategories, SettingID::EmailNotificationCategories,
    SettingID::DefaultScreenForNotifications, SettingID::NotificationReminderInterval,
};

} // namespace

// The Notifications page of the settings panel. The screen list is also
// checked on two screens (Xvfb with +xinerama, KL_EXPECT_SCREENS=2).
class CAdminPanelNotificationsPageTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    std::unique_ptr<CFakeCoreServices> m_Services;
    QTemporaryDir m_Dir;

    // Takes the values as stored, in the order of the list above, so that two snapshots can be
    // compared as a whole.
    static QStringList storedValues()
    {
        QStringList values;
        for (int id : NotificationSettings)
            values << sSettings()->setting(id).getStoredValue();
        return values;
    }

    // Each kind of event has one bit, the same in both masks: 1 for conflicts and 4 for files, as
    // loadsCategories() shows. 15 sets the bits of all four groups.
    static void setCategories(int display, int email)
    {
        QVERIFY(sSettings()->setSetting(SettingID::DisplayNotificationCategories, display));
        QVERIFY(sSettings()->setSetting(SettingID::EmailNotificationCategories, email));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // Opened before any test sets a value, in the temporary folder that was checked just
        // before.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
    }

    void loadsCategories()
    {
        // 5 = 1 + 4 turns on conflicts and files for the screen, and the 1 adds email for
        // conflicts. The conflicts list must therefore show both ways, while invitations and
        // comments stay unchecked.
        setCategories(5, 1);
        CAdminPanel panel;
        QVERIFY(child<QGroupBox>(&panel, "grbxNotificationsConflicts")->isChecked());
        QCOMPARE(child<QComboBox>(&panel, "ccbxNotificationsConflicts")->currentText(),
                 QStringLiteral("Display notification on screen and send via email"));
        QVERIFY(child<QGroupBox>(&panel, "grbxNotificationsFiles")->isChecked());
        QVERIFY(!child<QGroupBox>(&panel, "grbxNotificationsInvitations")->isChecked());
        QVERIFY(!child<QGroupBox>(&panel, "grbxNotificationsComments")->isChecked());
    }

    void emailOnly()
    {
        setCategories(1, 0);
        CAdminPanel panel;
        for (const char *box : { "grbxNotificationsInvitations", "grbxNotificationsFiles", "grbxNotificationsComments" })
            child<QGroupBox>(&panel, box)->setChecked(false);
        // Entry 1 stands for email alone: the conflicts bit leaves the screen mask, which goes
        // from 1 to 0, and enters the email mask, which goes from 0 to 1.
        child<QComboBox>(&panel, "ccbxNotificationsConflicts")->setCurrentIndex(1);
        QCOMPARE(sSettings()->getInt(SettingID::DisplayNotificationCategories), qint64(0));
        QCOMPARE(sSettings()->getInt(SettingID::EmailNotificationCategories), qint64(1));
        QVERIFY(child<QComboBox>(&panel, "ccbxNotificationsMaxNotifications")->isEnabled());
        // With nothing shown on the screen the display duration has no use, but the maximum number
        // stays available as long as email is sent.
        QVERIFY(!child<QComboBox>(&panel, "ccbxNotificationsDisplayDuration")->isEnabled());
    }

    void nothingNotified()
    {
        // Starts with every group on and conflicts also sent by email, so that unchecking has to
        // clear bits in both masks.
        setCategories(15, 1);
        CAdminPanel panel;
        for (const char *box : { "grbxNotificationsConflicts", "grbxNotificationsInvitations", "grbxNotificationsFiles",
                                 "grbxNotificationsComments" })
            child<QGroupBox>(&panel, box)->setChecked(false);
        QCOMPARE(sSettings()->getInt(SettingID::DisplayNotificationCategories), qint64(0));
        QCOMPARE(sSettings()->getInt(SettingID::EmailNotificationCategories), qint64(0));
        for (const char *widget : { "ccbxNotificationsScreen", "ccbxNotificationsDisplayDuration",
                                    "ccbxNotificationsReminderInterval", "ccbxNotificationsApplicationAlert",
                                    "frameNotificationsImage", "ccbxNotificationsMaxNotifications" })
            QVERIFY2(!child<QWidget>(&panel, widget)->isEnabled(), widget);
    }

    void valueLists()
    {
        // 45 is none of the fixed durations. The panel must add it by value between 30 and 60 and
        // select it, rather than change the stored number.
        QVERIFY(sSettings()->setSetting(SettingID::NotificationDisplayDuration, 45));
        // A stored 0 must not add a number of its own to the list of intervals, which begins with
        // "Never".
        QVERIFY(sSettings()->setSetting(SettingID::NotificationReminderInterval, 0));
        QVERIFY(sSettings()->setSetting(SettingID::NotificationCount, 8));
        CAdminPanel panel;
        QComboBox *durations = child<QComboBox>(&panel, "ccbxNotificationsDisplayDuration");
        QCOMPARE(comboTexts(durations), QStringList({ "10", "30", "45", "60", "120", "Infinite" }));
        QCOMPARE(durations->currentText(), QStringLiteral("45"));
        QCOMPARE(comboTexts(child<QComboBox>(&panel, "ccbxNotificationsReminderInterval")),
                 QStringList({ "Never", "10", "30", "60", "120" }));
        QCOMPARE(child<QComboBox>(&panel, "ccbxNotificationsMaxNotifications")->currentText(), QStringLiteral("8"));
        durations->setCurrentIndex(durations->findText(QStringLiteral("Infinite")));
        // "Infinite" has no number in its text and is stored as -1.
        QCOMPARE(sSettings()->getInt(SettingID::NotificationDisplayDuration), qint64(-1));
        QVERIFY(sSettings()->setSetting(SettingID::NotificationDisplayDuration, 30));
    }

    // The position is stored as a word such as "top-left", so the test compares the stored text
    // and not a number.
    void cornersStoreTheirIndex_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("stored");
        QTest::newRow("top left") << "tBtnNotificationsDisplayOptionsTopLeft" << "top-left";
        QTest::newRow("top right") << "tBtnNotificationsDisplayOptionsTopRight" << "top-right";
        QTest::newRow("bottom left") << "tBtnNotificationsDisplayOptionsBottomLeft" << "bottom-left";
        QTest::newRow("bottom right") << "tBtnNotificationsDisplayOptionsBottomRight" << "bottom-right";
    }

    void cornersStoreTheirIndex()
    {
        QFETCH(QString, button);
        QFETCH(QString, stored);
        CAdminPanel panel;
        // The temporary byte array lives until the end of the full statement, so the pointer stays
        // valid during the search for the button.
        child<QToolButton>(&panel, button.toLatin1().constData())->click();
        QCOMPARE(sSettings()->setting(SettingID::NotificationDisplayPosition).getStoredValue(), stored);
        // A second panel shows that the corner is read back from the settings, not just kept by
        // the clicked button.
        CAdminPanel reopened;
        QVERIFY(child<QToolButton>(&reopened, button.toLatin1().constData())->isChecked());
    }

    // Building, showing and opening the page store nothing, also with a
    // stored screen that is absent.
    void openingStoresNothing()
    {
        setCategories(15, 0);
        // Screen 2, counted from 0, would be a third one, which is absent on one or two screens.
        // 45 is likewise outside the fixed durations; filling the lists must not replace either
        // value.
        QVERIFY(sSettings()->setSetting(SettingID::DefaultScreenForNotifications, 2));
        QVERIFY(sSettings()->setSetting(SettingID::NotificationDisplayDuration, 45));
        // Taken before the panel exists, so that anything written by its constructor is noticed as
        // well.
        const QStringList before = storedValues();
        CAdminPanel panel;
        panel.show();
        child<QToolButton>(&panel, "tBtnNotifications")->click();
        QCOMPARE(storedValues(), before);
        QComboBox *screens = child<QComboBox>(&panel, "ccbxNotificationsScreen");
        const QList<QScreen *> all = QGuiApplication::screens();
        QCOMPARE(screens->count(), all.size());
        // With the stored screen absent, the primary one is selected in the list, while the stored
        // 2 stays as it was.
        QCOMPARE(screens->currentData().toInt(), all.indexOf(QGuiApplication::primaryScreen()));
        // The item data counts from 0 and the text from 1: a primary screen at index 0 reads "1
        // (Primary)".
        QCOMPARE(screens->currentText(),
                 QStringLiteral("%1 (Primary)").arg(all.indexOf(QGuiApplication::primaryScreen()) + 1));
        // With a single screen there is nothing to choose, so the list is disabled.
        QCOMPARE(screens->isEnabled(), all.size() > 1);
        // An unset variable reads as 0 and skips the check. When set, it makes sure that the run
        // really had the expected number of screens.
        if (qEnvironmentVariableIntValue("KL_EXPECT_SCREENS") > 0)
            QCOMPARE(all.size(), qEnvironmentVariableIntValue("KL_EXPECT_SCREENS"));
        // Puts back ordinary values, because the settings outlive this test.
        QVERIFY(sSettings()->setSetting(SettingID::DefaultScreenForNotifications, 0));
        QVERIFY(sSettings()->setSetting(SettingID::NotificationDisplayDuration, 30));
    }
};

ZQ_GUI_TEST_MAIN(CAdminPanelNotificationsPageTest)
#include "CAdminPanelNotificationsPageTest.moc"

/*
 * Checks the settings panel as a whole: opening and navigation, buttons that depend on settings,
 * registration messages, window size, pending backups, retranslation, the proxy page and the role
 * editor. Most tests build their own CAdminPanel and read its widgets by object name. Those about
 * reopening go through the main controller, which keeps one panel for the whole run, and answer
 * its modal loop from a CModalResponder. Settings, the rights map and that one panel are shared by
 * all tests. init() resets only the settings that shape the buttons and the stored proxy, so a
 * test that changes more has to put it back itself.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "gui/CMainFormBase.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CIntSortFilterProxy.h"
#include "kernel/CTranslations.h"
#include "kernel/SettingData.h"
#include "ui_frmAdminPanel.h"

namespace {

using GuiTest::child;

// Puts every form text of the panel between brackets.
class CBracketTranslator : public QTranslator
{
public:
    // A null string means "no translation here", so texts of other contexts fall through to their
    // source text. "Settings" from the form becomes "[Settings]".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "frmAdminPanel") != 0)
            return QString();
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
    // No translation file is loaded, so the base class would report the translator as empty, and
    // installTranslator() sends no LanguageChange event for an empty translator.
    bool isEmpty() const override { return false; }
};

} // namespace

// The tests run in the order they are declared, and some depend on it through the panel that the
// main controller keeps.
class CAdminPanelTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    std::unique_ptr<CFakeCoreServices> m_Services;
    QTemporaryDir m_Dir;

    // Addresses a right by its group and its position in the group: (0, 1) is Invite Members, (0,
    // 3) Change Rights and (2, 2) Modify File. Neither index is checked, so reordering the tree in
    // the form means changing the callers.
    QTreeWidgetItem *rightsItem(CAdminPanel &panel, int top, int index)
    {
        return child<QTreeWidget>(&panel, "trWidgetPermissions")->topLevelItem(top)->child(index);
    }

    // Walks the groups from top to bottom and returns the texts in tree order, so the lists
    // expected by the tests have to follow that order too.
    QStringList checkedRights(CAdminPanel &panel)
    {
        QStringList names;
        QTreeWidget *tree = child<QTreeWidget>(&panel, "trWidgetPermissions");
        for (int top = 0; top < tree->topLevelItemCount(); ++top)
            for (int index = 0; index < tree->topLevelItem(top)->childCount(); ++index)
                if (tree->topLevelItem(top)->child(index)->checkState(0) == Qt::Checked)
                    names << tree->topLevelItem(top)->child(index)->text(0);
        return names;
    }

    // QVERIFY2 leaves with a plain return, hence the void result. A failure ends only this helper;
    // the calling test carries on with whatever role was selected before.
    void selectRole(CAdminPanel &panel, const QString &name)
    {
        QListWidget *list = child<QListWidget>(&panel, "lstWidgetRoles");
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(name));
        list->setCurrentItem(found.first());
    }

    QStringList roleList(CAdminPanel &panel)
    {
        QStringList names;
        QListWidget *list = child<QListWidget>(&panel, "lstWidgetRoles");
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        return names;
    }

    // Looks only into the "backups" folder that initTestCase() stores as BackupPath. A test that
    // points the setting elsewhere has to count its files on its own.
    QStringList backups() const
    {
        return QDir(m_Dir.filePath(QStringLiteral("backups"))).entryList({ QStringLiteral("*.zqbk") }, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(QDir().mkpath(m_Dir.filePath(QStringLiteral("backups"))));
        // Stored once and not in init(), so a test that changes the backup path has to restore it.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, m_Dir.filePath(QStringLiteral("backups"))));
    }

    void cleanupTestCase()
    {
        // The proxy is state of the whole application, so what the proxy tests left is undone once
        // at the end.
        CProxyTestFixture::resetApplicationProxy();
    }

    void init()
    {
        // settingsShapeTheButtons() turns these three off and changes the installation type;
        // without the reset, later panels would be built with hidden buttons.
        for (int id : { SettingID::EnableSetPassword, SettingID::EnableWebdav, SettingID::EnableZqps })
            QVERIFY(sSettings()->setSetting(id, true));
        QVERIFY(sSettings()->setSetting(SettingID::InstallationType, QString()));
        CProxyTestFixture::store(QNetworkProxy::NoProxy);
    }

    // With no translation installed, the General page's language box still
    // offers the program's own language, selected.
    void generalPageOffersTheBuiltInLanguage()
    {
        QVERIFY(CTranslations::instance()->setLanguage(QLocale(QString()), QLocale(QLocale::English)));
        QString shown;
        // The responder is called while the panel is open. It returns false for a window it does
        // not know, to wait for the next one, and true when its work is done.
        CModalResponder responder([&](QWidget *modal) {
            auto *panel = qobject_cast<CAdminPanel *>(modal);
            if (!panel)
                return false;
            child<QToolButton>(panel, "tBtnGerneralSettings")->click();
            const QComboBox *box = child<QComboBox>(panel, "cmbBoxLanguage");
            // Joins two results in one string: "1" if the box contains English, then the selected
            // text. If the panel never opens, the string stays empty and the comparison fails.
            shown = QStringLiteral("%1:%2").arg(box->findText(QStringLiteral("English")) >= 0).arg(box->currentText());
            // onAdminPanelShow() returns only after the panel closes, so the responder has to
            // close it.
            panel->reject();
            return true;
        });
        sMainController()->onAdminPanelShow();
        QCOMPARE(shown, QStringLiteral("1:English"));
    }

    // Opening from "Settings..." goes through the main controller, which
    // keeps its one panel: the second opening shows the page of the first
    // closing.
    void opensThroughTheMainController()
    {
        QList<int> pages;
        QList<bool> generalPressed;
        // Called once per opening. The first call moves to the Proxy page before closing; the
        // second only records what it finds, and its true result ends the responder.
        CModalResponder responder([&](QWidget *modal) {
            auto *panel = qobject_cast<CAdminPanel *>(modal);
            if (!panel)
                return false;
            auto *stack = child<QStackedWidget>(panel, "stackedWidget");
            pages << stack->currentIndex();
            generalPressed << child<QToolButton>(panel, "tBtnGerneralSettings")->isChecked();
            if (pages.size() == 1)
                child<QToolButton>(panel, "tBtnProxy")->click();
            panel->reject();
            return pages.size() == 2;
        });
        sMainController()->onAdminPanelShow();
        CAdminPanel *first = sMainController()->adminPanel();
        QVERIFY(first);
        QCOMPARE(first->parentWidget(), static_cast<QWidget *>(sMainFormBase()));
        sMainController()->onAdminPanelShow();
        QCOMPARE(sMainController()->adminPanel(), first);
        // Index 0 is General and 5 is Proxy. The first 0 relies on the kept panel being new or
        // last left on General, as the test before leaves it; a test put in between that closes it
        // on another page would break this.
        QCOMPARE(pages, QList<int>({ 0, 5 }));
        QCOMPARE(generalPressed, QList<bool>({ true, false }));
    }

    // The page numbers are positions in the stacked widget, so inserting or moving a page in the
    // form changes this table.
    void navigation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("General") << "tBtnGerneralSettings" << 0;
        QTest::newRow("Registration") << "tBtnRegistration" << 1;
        QTest::newRow("Space") << "tBtnSpaceSettings" << 2;
        QTest::newRow("Backup") << "tBtnBackup" << 3;
        QTest::newRow("Server") << "tBtnDepots" << 4;
        QTest::newRow("Proxy") << "tBtnProxy" << 5;
        QTest::newRow("Permissions") << "tBtnPermissions" << 6;
        QTest::newRow("Notifications") << "tBtnNotifications" << 7;
    }

    void navigation()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        CAdminPanel panel;
        panel.show();
        // The byte array from toLatin1() lives until the end of the full expression, long enough
        // for the lookup by name.
        auto *pressed = child<QToolButton>(&panel, button.toLatin1().constData());
        pressed->click();
        QCOMPARE(child<QStackedWidget>(&panel, "stackedWidget")->currentIndex(), page);
        QVERIFY(pressed->isChecked());
        // Adds up the checked states of all eight buttons. A sum of 1, together with the check
        // above, proves that the previous button was released.
        int pressedButtons = 0;
        for (const char *name : { "tBtnGerneralSettings", "tBtnRegistration", "tBtnSpaceSettings", "tBtnBackup",
                                  "tBtnDepots", "tBtnProxy", "tBtnPermissions", "tBtnNotifications" })
            pressedButtons += child<QToolButton>(&panel, name)->isChecked();
        QCOMPARE(pressedButtons, 1);
    }

    void settingsShapeTheButtons()
    {
        QVERIFY(sSettings()->setSetting(SettingID::EnableSetPassword, false));
        QVERIFY(sSettings()->setSetting(SettingID::EnableWebdav, false));
        QVERIFY(sSettings()->setSetting(SettingID::InstallationType, QStringLiteral("PortableApps")));
        CAdminPanel panel;
        // isHidden() is used because the panel is never shown: isVisible() would be false for
        // every widget, while isHidden() tells the explicitly hidden ones apart.
        QVERIFY(child<QToolButton>(&panel, "tBtnRegistration")->isHidden());
        QVERIFY(child<QPushButton>(&panel, "pshBtnCreateWebDav")->isHidden());
        QVERIFY(!child<QPushButton>(&panel, "pshBtnCreateZQPS")->isHidden());
        // With the "PortableApps" installation type the automatic start is off and cannot be
        // turned on, and its delay is disabled with it.
        QVERIFY(!child<QCheckBox>(&panel, "checkBoxAutoStart")->isEnabled());
        QVERIFY(!child<QCheckBox>(&panel, "checkBoxAutoStart")->isChecked());
        QVERIFY(!child<QFrame>(&panel, "framAutoStartDelay")->isEnabled());

        QVERIFY(sSettings()->setSetting(SettingID::EnableZqps, false));
        // The changed setting is checked on a new panel; the first one was built while ZQPS was
        // still on. Now both WebDAV and ZQPS are off.
        CAdminPanel second;
        QVERIFY(child<QPushButton>(&second, "pshBtnCreateZQPS")->isHidden());
        QVERIFY(child<QWidget>(&second, "grpBoxInternetConnection")->isHidden());
        QVERIFY(child<QFrame>(&second, "frameMapDrive")->isHidden());
    }

    // The icon numbers are keys for sAppIcons(). The rows without text use 0 as a filler, since
    // the test returns before it looks at the icon.
    void registrationMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<int>("icon");
        QTest::newRow("empty info") << QString() << false << 0;
        QTest::newRow("empty error") << QString() << true << 0;
        QTest::newRow("info") << QStringLiteral("Registration email updated.") << false << 127;
        QTest::newRow("error") << QStringLiteral("<b>server</b> says no") << true << 126;
    }

    void registrationMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QFETCH(int, icon);
        CAdminPanel panel;
        panel.show();
        child<QToolButton>(&panel, "tBtnRegistration")->click();
        // An earlier message makes the frame visible first, so the rows with empty text prove that
        // it is hidden again and not merely never shown.
        panel.showRegistrationMessage(QStringLiteral("earlier"), false);
        panel.showRegistrationMessage(text, isError);
        QFrame *frame = child<QFrame>(&panel, "frameRegistrationError");
        // isVisible() is true only if all parents are visible too, which is why the panel is shown
        // and the Registration page opened above.
        QCOMPARE(frame->isVisible(), !text.isEmpty());
        QCOMPARE(frame->property("info").toBool(), !isError);
        if (text.isEmpty())
            return;
        QLabel *label = child<QLabel>(&panel, "lblRegistrationError");
        QCOMPARE(label->text(), text);
        // Plain text keeps markup in a message from being interpreted: "<b>server</b> says no"
        // appears with its tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // QPixmap has no comparison of its contents, so both icons are converted to images first.
        QCOMPARE(child<QLabel>(&panel, "lblRegistrationErrorIcon")->pixmap(Qt::ReturnByValue).toImage(),
                 sAppIcons()->getPixmap(icon).toImage());
    }

    void intSortFilterProxyOrdersNumbers()
    {
        QStandardItemModel source;
        // As text these would sort as 1, 10, 15, 2 and so on; the proxy has to compare them as
        // numbers and put 10 after 7.
        for (const char *text : { "10", "2", "15", "1", "7", "3", "5", "4" })
            source.appendRow(new QStandardItem(QString::fromLatin1(text)));
        CIntSortFilterProxy proxy;
        proxy.setSourceModel(&source);
        // Without a call to sort() the proxy would keep the order of the source model.
        proxy.sort(0);
        QStringList order;
        for (int row = 0; row < proxy.rowCount(); ++row)
            order << proxy.index(row, 0).data().toString();
        QCOMPARE(order, QStringList({ "1", "2", "3", "4", "5", "7", "10", "15" }));

        CAdminPanel panel;
        QComboBox *delay = child<QComboBox>(&panel, "cbbxAutoStartDelay");
        QVERIFY(qobject_cast<CIntSortFilterProxy *>(delay->model()));
        QCOMPARE(delay->count(), 7);
        int pos = 0;
        // validate() takes its text by non-const reference, so it needs a variable. "61" is only
        // Intermediate: it may stand in the field while typing but is not a finished entry,
        // whereas "7" is accepted.
        QString typed = QStringLiteral("61");
        QCOMPARE(delay->validator()->validate(typed, pos), QValidator::Intermediate);
        typed = QStringLiteral("7");
        QCOMPARE(delay->validator()->validate(typed, pos), QValidator::Acceptable);
    }

    void windowSize()
    {
        CAdminPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Equal minimum and maximum fix the height at 511 while the width stays free, so asking
        // for 1000 x 700 gives 1000 x 511.
        QCOMPARE(panel.minimumHeight(), 511);
        QCOMPARE(panel.maximumHeight(), 511);
        panel.resize(1000, 700);
        // The window system may apply the new size later, so the comparison is repeated until it
        // holds or times out.
        QTRY_COMPARE(panel.size(), QSize(1000, 511));

        // The bare form, set up without the panel's code, starts on page 7. The panel opens on
        // General, so it must choose its first page itself and not rely on the form.
        QDialog form;
        Ui::frmAdminPanel ui;
        ui.setupUi(&form);
        QCOMPARE(ui.stackedWidget->currentIndex(), 7);
        QCOMPARE(form.windowTitle(), QStringLiteral("Settings"));
    }

    void closingWritesAPendingBackup()
    {
        QVERIFY(sSettings()->setSetting(SettingID::PerformBackup, true));
        CAdminPanel panel;
        // Earlier tests may have left files here, so the first checks count from this number and
        // not from zero.
        const int before = backups().size();
        panel.show();
        // Nothing is pending yet, so this closing writes no file even though PerformBackup is on.
        panel.done(QDialog::Rejected);
        QCOMPARE(backups().size(), before);

        panel.setBackupPending(true);
        panel.show();
        panel.done(QDialog::Rejected);
        // The backup may appear only after done() has returned, so the count is polled.
        QTRY_COMPARE(backups().size(), before + 1);
        // Written once: the next closings write nothing more (files are
        // named by the second, so the folder is emptied first).
        QVERIFY(!panel.isBackupPending());
        for (const QString &name : backups())
            QVERIFY(QFile::remove(m_Dir.filePath(QStringLiteral("backups/") + name)));
        for (int i = 0; i < 2; ++i) {
            panel.show();
            panel.done(QDialog::Rejected);
        }
        // Gives a backup that was queued by mistake the chance to run; otherwise the count could
        // be zero just because it was taken too early.
        QCoreApplication::processEvents();
        QCOMPARE(backups().size(), 0);
    }

    // A visit of the Backup page shows the stored state and forgets a
    // pending backup: the closing writes none.
    void backupPageVisitClearsThePendingBackup()
    {
        QVERIFY(sSettings()->setSetting(SettingID::PerformBackup, true));
        CAdminPanel panel;
        const int before = backups().size();
        // The flag is set before the page is visited. The click then has to clear it, and the
        // closing finds nothing to do.
        panel.setBackupPending(true);
        panel.show();
        child<QToolButton>(&panel, "tBtnBackup")->click();
        QVERIFY(!panel.isBackupPending());
        panel.done(QDialog::Rejected);
        QCoreApplication::processEvents();
        QCOMPARE(backups().size(), before);
    }

    // A failed "Backup Now" stays due: a closing that cannot write it keeps
    // it, opening the panel from the main controller again keeps it, and the
    // next closing that writes the backup ends it; later closings write no
    // more.
    void pendingBackupSurvivesReopening()
    {
        // A folder of its own keeps the counts apart from backups that other tests wrote.
        const QString backupFolder = m_Dir.filePath(QStringLiteral("reopened"));
        QVERIFY(QDir().mkpath(backupFolder));
        const auto count = [&] { return QDir(backupFolder).entryList({ QStringLiteral("*.zqbk") }, QDir::Files).size(); };
        QVERIFY(sSettings()->setSetting(SettingID::PerformBackup, true));
        QFile blocker(m_Dir.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path leads through a regular file, so both the manual backup and the one at closing
        // fail until the setting is changed.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, blocker.fileName() + QStringLiteral("/Backups/")));
        CModalAnswers answers;
        int openings = 0;
        // Serves four openings. Only the first touches the panel; the others close it straight
        // away, so that whatever is written comes from the pending state alone.
        CModalResponder responder([&](QWidget *modal) {
            auto *panel = qobject_cast<CAdminPanel *>(modal);
            if (!panel)
                return false;
            if (++openings == 1) {
                // The page has to be opened before the button is clicked, because a visit of the
                // Backup page clears the pending state that the failed backup sets.
                child<QToolButton>(panel, "tBtnBackup")->click();
                child<QPushButton>(panel, "pshBtnBackupNow")->click();
            }
            panel->reject();
            return openings == 4;
        });
        sMainController()->onAdminPanelShow();
        // Exactly one message: it comes from the button, and the failed attempt at closing adds
        // none of its own.
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Error creating backup") }));
        // The folder is mended; the panel opens again and closes untouched.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, backupFolder));
        sMainController()->onAdminPanelShow();
        QCOMPARE(openings, 2);
        QTRY_COMPARE(count(), 1);
        // Backup files are named by the second: the written one goes, so
        // that any further backup shows.
        for (const QString &name : QDir(backupFolder).entryList({ QStringLiteral("*.zqbk") }, QDir::Files))
            QVERIFY(QFile::remove(backupFolder + QLatin1Char('/') + name));
        // Openings three and four find nothing pending, so the emptied folder has to stay empty.
        for (int i = 0; i < 2; ++i)
            sMainController()->onAdminPanelShow();
        QCOMPARE(openings, 4);
        QCoreApplication::processEvents();
        QCOMPARE(count(), 0);
        // init() does not reset the backup path, so the folder that backups() reads is put back
        // here for the tests that follow.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, m_Dir.filePath(QStringLiteral("backups"))));
    }

    void languageChangeRetranslates()
    {
        CAdminPanel panel;
        CBracketTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // The language change reaches the widgets through the event loop, so the first check after
        // installing or removing the translator has to wait for it. Once the title has changed,
        // the other texts can be compared directly.
        QTRY_COMPARE(panel.windowTitle(), QStringLiteral("[Settings]"));
        QCOMPARE(child<QToolButton>(&panel, "tBtnGerneralSettings")->text(), QStringLiteral("[General]"));
        QCOMPARE(child<QPushButton>(&panel, "pshBtnProxyEdit")->text(), QStringLiteral("[Edit...]"));
        // The names of the rights are texts of the form too, so they are retranslated with it.
        QCOMPARE(rightsItem(panel, 0, 3)->text(0), QStringLiteral("[Change Rights]"));
        // The translator is a local object and would also affect later panels, so it is taken out
        // again within the test.
        QCoreApplication::removeTranslator(&translator);
        QTRY_COMPARE(child<QToolButton>(&panel, "tBtnGerneralSettings")->text(), QStringLiteral("General"));
        // The role list is the panel's own, not the form's.
        QCOMPARE(roleList(panel), CRightMap::instance()->getRoleNames(false));
    }

    // proxyFields and scriptField say which group of labels is enabled: the host and login fields
    // for automatic and manual, the script address for type 6, and neither for no proxy or a type
    // the panel does not know.
    void proxyPage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pacFile");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("proxyFields");
        QTest::addColumn<bool>("scriptField");
        // The automatic proxy stored is replaced by what the system names
        // (here none) when the configuration is applied.
        QTest::newRow("automatic") << 0 << QString() << quint16(0) << "Automatic Proxy" << true << false;
        QTest::newRow("none") << 2 << QString() << quint16(3128) << "No Proxy" << false << false;
        QTest::newRow("manual") << 3 << QString() << quint16(3128) << "Manual Proxy" << true << false;
        QTest::newRow("manual port 0") << 3 << QString() << quint16(0) << "Manual Proxy" << true << false;
        QTest::newRow("script") << 6 << QStringLiteral("/nonexistent.pac") << quint16(0)
                                << "Automatic Proxy Configuration" << false << true;
        QTest::newRow("unknown") << 4 << QString() << quint16(0) << "Unknown Proxy" << false << false;
    }

    void proxyPage()
    {
        QFETCH(int, type);
        QFETCH(QString, pacFile);
        QFETCH(quint16, port);
        QFETCH(QString, text);
        QFETCH(bool, proxyFields);
        QFETCH(bool, scriptField);
        // Each row stores the same host and login and varies only type, port and script, so any
        // difference on the page comes from those three.
        CProxySettings stored;
        stored.type = type;
        stored.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), port,
                                     QStringLiteral("alice"), QStringLiteral("secret"));
        stored.pacFile = pacFile;
        // The settings are stored before the panel is built, since the test reads the page without
        // any refresh.
        sSettings()->getSettingsFile()->setProxySettings(stored);
        CAdminPanel panel;
        QCOMPARE(child<QLabel>(&panel, "lblProxyInfo")->text(), text);
        // Port 0 is shown as an empty text and not as "0"; 3128 is shown even in the "none" row,
        // where the label is merely disabled.
        QCOMPARE(child<QLabel>(&panel, "lblProxyPortHttpInfo")->text(), port ? QString::number(port) : QString());
        // For the automatic type the stored login is gone from the page, because the stored proxy
        // has been replaced; all other types still show it.
        const bool automatic = type == 0;
        QCOMPARE(child<QLabel>(&panel, "lblProxyUsernameInfo")->text(), automatic ? QString() : QStringLiteral("alice"));
        QLineEdit *password = child<QLineEdit>(&panel, "lnEditProxyPasswordInfo");
        QCOMPARE(password->text(), automatic ? QString() : QStringLiteral("secret"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(password->isReadOnly());
        // Passing the name as the message of QVERIFY2 tells which of the five widgets failed.
        for (const char *name : { "lblProxyHttp", "lblProxyHttpInfo", "lblProxyPortHttpInfo", "lblProxyUsernameInfo",
                                  "lnEditProxyPasswordInfo" })
            QVERIFY2(child<QWidget>(&panel, name)->isEnabled() == proxyFields, name);
        QCOMPARE(child<QLabel>(&panel, "lblProxyConfigURIInfo")->isEnabled(), scriptField);
    }

    void acceptedProxyDialogRefreshesThePage()
    {
        CProxyTestFixture::store(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128);
        CAdminPanel panel;
        panel.show();
        QCOMPARE(child<QLabel>(&panel, "lblProxyInfo")->text(), QStringLiteral("Manual Proxy"));
        // Works inside the dialog opened by the Edit button: it picks "no proxy" and clicks Ok, so
        // the dialog is accepted and not just closed.
        CModalResponder responder([](QWidget *modal) {
            auto *dialog = qobject_cast<CDialogEditProxySettings *>(modal);
            if (!dialog)
                return false;
            child<QRadioButton>(dialog, "rdBtnNoProxy")->click();
            child<QDialogButtonBox>(dialog, "dbbSubNavi")->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        child<QPushButton>(&panel, "pshBtnProxyEdit")->click();
        // Proves that the dialog really opened and was answered; the label checks after it show
        // that the page was refreshed without reopening the panel.
        QVERIFY(responder.isDone());
        QCOMPARE(child<QLabel>(&panel, "lblProxyInfo")->text(), QStringLiteral("No Proxy"));
        QVERIFY(!child<QLabel>(&panel, "lblProxyHttpInfo")->isEnabled());
    }

    // The expected names have to match the texts of the form letter for letter and follow the
    // order of the tree. Change Rights is enabled for the Administrator only.
    void builtInRoles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<bool>("changeRightsEnabled");
        QTest::newRow("Administrator")
            << "Administrator"
            << QStringList({ "View Other Members", "Invite Members", "Remove Members", "Change Rights",
                             "Delete Space on Server", "Publish File", "Delete File on Server", "Modify File",
                             "Restore FIle" })
            << true;
        QTest::newRow("Read/Write") << "Read/Write"
                                    << QStringList({ "View Other Members", "Publish File", "Modify File" }) << false;
        QTest::newRow("Superuser") << "Superuser"
                                   << QStringList({ "View Other Members", "Invite Members", "Publish File",
                                                    "Modify File", "Restore FIle" })
                                   << false;
    }

    void builtInRoles()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, checked);
        QFETCH(bool, changeRightsEnabled);
        CAdminPanel panel;
        selectRole(panel, role);
        QCOMPARE(checkedRights(panel), checked);
        // This is the flag of the single item. It is separate from the state of the whole tree,
        // which is disabled for every built-in role.
        QCOMPARE(!rightsItem(panel, 0, 3)->isDisabled(), changeRightsEnabled);
        QVERIFY(!child<QTreeWidget>(&panel, "trWidgetPermissions")->isEnabled());
        QVERIFY(!child<QPushButton>(&panel, "pshBtnRoleDelete")->isEnabled());
        QVERIFY(!child<QPushButton>(&panel, "pshBtnRoleSafe")->isEnabled());
        const int roles = roleList(panel).size();
        child<QPushButton>(&panel, "pshBtnRoleDelete")->click(); // disabled: nothing
        // Calls the slot directly, past the disabled button, to show that the panel itself refuses
        // to delete a built-in role.
        QMetaObject::invokeMethod(&panel, "onDeleteRole");
        QCOMPARE(roleList(panel).size(), roles);
        QVERIFY(CRightMap::instance()->contains(role));
    }

    void newRoleIsSavedIntoTheRightsMap()
    {
        CAdminPanel panel;
        panel.show();
        // A new role starts as the current item "New Entry" with an editable tree, but Change
        // Rights stays disabled, so a custom role cannot be given that right here.
        child<QPushButton>(&panel, "pshBtnRoleNew")->click();
        QListWidget *list = child<QListWidget>(&panel, "lstWidgetRoles");
        QCOMPARE(list->currentItem()->text(), QStringLiteral("New Entry"));
        QVERIFY(child<QTreeWidget>(&panel, "trWidgetPermissions")->isEnabled());
        QVERIFY(rightsItem(panel, 0, 3)->isDisabled());

        // Renaming the item stands for the user typing a name; after it the role can be saved and
        // deleted.
        list->currentItem()->setText(QStringLiteral("Editors"));
        QVERIFY(child<QPushButton>(&panel, "pshBtnRoleSafe")->isEnabled());
        QVERIFY(child<QPushButton>(&panel, "pshBtnRoleDelete")->isEnabled());
        rightsItem(panel, 0, 1)->setCheckState(0, Qt::Checked); // Invite Members
        rightsItem(panel, 2, 2)->setCheckState(0, Qt::Checked); // Modify File
        child<QPushButton>(&panel, "pshBtnRoleSafe")->click();
        // Two rights were checked, so two bits are set: 0x400 + 0x002 = 0x402. Any further bit
        // would mean that a right was stored without being checked.
        QCOMPARE(CRightMap::instance()->getRights(QStringLiteral("Editors")), 0x402u);
        QVERIFY(!child<QTreeWidget>(&panel, "trWidgetPermissions")->isEnabled());

        // A second panel lists it; deleting it takes it out of the map.
        CAdminPanel second;
        QVERIFY(roleList(second).contains(QStringLiteral("Editors")));
        selectRole(second, QStringLiteral("Editors"));
        QVERIFY(child<QPushButton>(&second, "pshBtnRoleDelete")->isEnabled());
        child<QPushButton>(&second, "pshBtnRoleDelete")->click();
        QVERIFY(!CRightMap::instance()->contains(QStringLiteral("Editors")));
        QVERIFY(!roleList(second).contains(QStringLiteral("Editors")));
    }

    // The placeholder name and an empty name both count as "no name given".
    void unnamedRolesStoreNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("New Entry") << QStringLiteral("New Entry");
        QTest::newRow("empty") << QString();
    }

    void unnamedRolesStoreNothing()
    {
        QFETCH(QString, name);
        // The whole map is compared before and after, which also catches an existing role being
        // changed or removed.
        const QMap<QString, uint> before = CRightMap::instance()->getCustomRoles();
        CAdminPanel panel;
        panel.show();
        child<QPushButton>(&panel, "pshBtnRoleNew")->click();
        QListWidget *list = child<QListWidget>(&panel, "lstWidgetRoles");
        list->currentItem()->setText(name);
        // Checking a right makes sure that the refusal to store comes from the name and not from
        // an empty set of rights.
        rightsItem(panel, 0, 0)->setCheckState(0, Qt::Checked);
        child<QPushButton>(&panel, "pshBtnRoleSafe")->click();
        QCOMPARE(CRightMap::instance()->getCustomRoles(), before);
        // Saving ends the editing as it does for a named role: tree and button are disabled, yet
        // the entry remains in the list for now.
        QVERIFY(!child<QTreeWidget>(&panel, "trWidgetPermissions")->isEnabled());
        QVERIFY(!child<QPushButton>(&panel, "pshBtnRoleSafe")->isEnabled());
        QVERIFY(roleList(panel).contains(name));
        // The unsaved entry leaves the list when the panel closes.
        panel.done(QDialog::Rejected);
        QCOMPARE(roleList(panel), CRightMap::instance()->getRoleNames(false));
    }

    void hiddenConnectionGroupStoresNothing()
    {
        // The values are read beforehand and not written as constants, so the test does not depend
        // on the defaults of these settings.
        const QString connections = sSettings()->getString(SettingID::InternetConnections);
        const QString blockSize = sSettings()->getString(SettingID::BlockSize);
        CAdminPanel panel;
        // setCurrentIndex() emits currentIndexChanged but not activated, so this covers a change
        // made by code, not a user's pick. Index 7 needs at least eight entries; with fewer, the
        // box would end up with no selection.
        child<QComboBox>(&panel, "cmbBoxInternetConnections")->setCurrentIndex(7);
        child<QComboBox>(&panel, "cmbBoxPackageSize")->setCurrentIndex(1);
        QCOMPARE(sSettings()->getString(SettingID::InternetConnections), connections);
        QCOMPARE(sSettings()->getString(SettingID::BlockSize), blockSize);
    }
};

// As the class with Q_OBJECT lives in a source file, its moc output is included here, after the
// definition it refers to.
ZQ_GUI_TEST_MAIN(CAdminPanelTest)
#include "CAdminPanelTest.moc"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "../core/CFakeCoreServices.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CTestRegServer.h"
#include "app/GuiGlobal.h"
#include "gui/CMainFormBase.h"
#include "core/CGlobal.h"
#include "gui/CDialogSendLogFiles.h"
#include "gui/CElidedLabel.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"
#include "transfer/TransferMetaTypes.h"

// The support request dialog offscreen: its fresh state and client data,
// the field checks, the attachment list, and whole requests against the
// test registration server's log-upload responder.
class CDialogSendLogFilesTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    CFakeRegServer m_RegServer;
    CManualClock m_Clock { QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0)).toMSecsSinceEpoch() };
    std::function<void(CDialogSendLogFiles &)> m_Body;

    using Body = std::function<void(CDialogSendLogFiles &)>;

    // Runs a dialog as the main controller does; the body acts on it while
    // it is shown, after the privacy note was answered with OK.
    int run(Body body, CModalAnswers **answersOut = nullptr)
    {
        CModalAnswers answers([&](QDialog &dialog) {
            dialog.show();
            QTest::qWaitForWindowExposed(&dialog);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            body(static_cast<CDialogSendLogFiles &>(dialog));
            dialog.hide();
            return dialog.result();
        });
        answers.m_Buttons << QMessageBox::Ok;
        if (answersOut)
            *answersOut = &answers;
        CDialogSendLogFiles dialog;
        return dialog.execDialog();
    }
    static void fill(CDialogSendLogFiles &dialog, const QString &person = QStringLiteral("Alice"),
                     const QString &email = QStringLiteral("alice@example.org"),
                     const QString &description = QStringLiteral("It hangs"))
    {
        // As pasted: the e-mail validator does not filter set texts.
        dialog.ui.lnEditContactPerson->setText(person);
        emit dialog.ui.lnEditContactPerson->textEdited(person);
        dialog.ui.lnEditContactEmail->setText(email);
        emit dialog.ui.lnEditContactEmail->textEdited(email);
        dialog.ui.txtBrowserDescription->setPlainText(description);
    }
    // The text of one entry of a zip archive; empty when it cannot be read.
    static QByteArray zipEntry(const QString &archive, const QString &name)
    {
        QuaZip zip(archive);
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
            return QByteArray();
        QuaZipFile file(&zip);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool marked(QWidget *widget) { return !widget->styleSheet().isEmpty(); }
    static QString sendFolder() { return sSettings()->getLogsForSendPath().toString(); }

private slots:
    void initTestCase()
    {
        registerTransferMetaTypes();
        CClock::install(&m_Clock);
        QVERIFY(m_Server.start(QStringLiteral("reg")));
        m_RegServer.m_UserName = QStringLiteral("alice");
        m_RegServer.m_LogUploadUrl = CTransferUrl(QStringLiteral("http://127.0.0.1:%1/logupload").arg(m_Server.port()));
        ICoreRegServer::install(&m_RegServer);
        QDir().mkpath(sSettings()->getLogsPath().toString());
        QFile log(sSettings()->getLogsPath().toString() + QStringLiteral("/MainThread.log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("a log line\n");
    }
    void cleanupTestCase()
    {
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
    void init() { m_Server.respond(QStringLiteral("/logupload"), 200, "ok"); }

    void freshDialog()
    {
        CModalAnswers *answers = nullptr;
        run(
            [](CDialogSendLogFiles &dialog) {
                QVERIFY(marked(dialog.ui.lnEditContactPerson));
                QVERIFY(marked(dialog.ui.lnEditContactEmail));
                QVERIFY(marked(dialog.ui.txtBrowserDescription));
                QVERIFY(dialog.ui.pshBtnNext->isVisible());
                QVERIFY(!dialog.ui.pshBtnNext->isEnabled());
                QVERIFY(!dialog.ui.pshBtnSend->isVisible());
                QVERIFY(dialog.ui.chkBoxLogFiles->isChecked());
                QCOMPARE(dialog.archiveName(), QStringLiteral("korvalink-logs_20261214_101500.zip"));
                QCOMPARE(dialog.ui.lblFileName->text(), dialog.archiveName());
                QCOMPARE(dialog.ui.lblUsernameInfo->fullText(), QStringLiteral("alice"));
                QCOMPARE(dialog.ui.lblRegistrationEmailInfo->fullText(), QStringLiteral("alice@example.org"));
                QCOMPARE(dialog.ui.lblOsInfo->fullText(), QStringLiteral("Linux"));
                QCOMPARE(dialog.ui.lblVersionInfo->fullText(), QStringLiteral("3.1.0 (Build: 323)"));
            },
            &answers);
    }

    // Every request names its archive by its own time.
    void twoRequestsTwoArchiveNames()
    {
        QStringList names;
        run([&](CDialogSendLogFiles &dialog) { names << dialog.archiveName(); });
        m_Clock.advance(1000);
        run([&](CDialogSendLogFiles &dialog) { names << dialog.archiveName(); });
        QCOMPARE(names, QStringList({ QStringLiteral("korvalink-logs_20261214_101500.zip"),
                                      QStringLiteral("korvalink-logs_20261214_101501.zip") }));
    }

    // Cancel in the privacy note closes the dialog at once.
    void privacyNoteCancel()
    {
        CModalAnswers answers([](QDialog &dialog) { return dialog.exec(); });
        answers.m_Buttons << QMessageBox::Cancel;
        CDialogSendLogFiles dialog;
        QCOMPARE(dialog.execDialog(), int(QDialog::Rejected));
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Support Form") }));
    }

    // Unchecking the box offers "Send" at once and drops the attachments.
    void withoutLogs()
    {
        run([](CDialogSendLogFiles &dialog) {
            const QString file = QDir::temp().filePath(QStringLiteral("kl-shot.png"));
            QFile(file).open(QIODevice::WriteOnly);
            dialog.addAttachments({ file });
            QCOMPARE(dialog.ui.tblAttachments->rowCount(), 1);
            fill(dialog);
            dialog.ui.chkBoxLogFiles->setChecked(false);
            QVERIFY(!dialog.ui.pshBtnNext->isVisible());
            QVERIFY(dialog.ui.pshBtnSend->isVisible());
            QVERIFY(dialog.ui.pshBtnSend->isEnabled());
            QCOMPARE(dialog.ui.tblAttachments->rowCount(), 0);
            QVERIFY(dialog.attachments().isEmpty());
            QVERIFY(!dialog.ui.pshBtnAttachment->isEnabled());
        });
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("valid");
        const QString alice = QStringLiteral("Alice");
        const QString mail = QStringLiteral("a@example.org");
        const QString text = QStringLiteral("broken");
        QTest::newRow("valid") << alice << mail << text << true;
        QTest::newRow("blank person") << "   " << mail << text << false;
        QTest::newRow("blank description") << alice << mail << "  \n " << false;
        QTest::newRow("domain without dot") << alice << "a@example" << text << false;
        QTest::newRow("blanks around e-mail") << alice << " a@example.org " << text << false;
        QTest::newRow("address literal") << alice << "a@[1.2.3.4]" << text << true;
        QTest::newRow("literal above 255") << alice << "a@[1.2.3.256]" << text << false;
        QTest::newRow("quoted local part") << alice << "\"a b\"@example.org" << text << true;
        QTest::newRow("boundary in person") << "x---------------------------7da292a20dc" << mail << text << false;
        QTest::newRow("boundary in description") << alice << mail << "---------------------------7da292a20dc" << false;
    }
    void fieldChecks()
    {
        QFETCH(QString, person);
        QFETCH(QString, email);
        QFETCH(QString, description);
        QFETCH(bool, valid);
        run([&](CDialogSendLogFiles &dialog) {
            fill(dialog, person, email, description);
            QCOMPARE(dialog.validateInput(), valid);
            QCOMPARE(dialog.ui.pshBtnNext->isEnabled(), valid);
        });
    }

    // Files of the logs and send folders are not attached; a file chosen
    // twice (also in other letter case) gives one row; "Delete" removes it.
    void attachments()
    {
        run([](CDialogSendLogFiles &dialog) {
            const QString logs = sSettings()->getLogsPath().toString();
            const QString file = QDir::temp().filePath(QStringLiteral("kl-report.txt"));
            dialog.addAttachments({ logs + QStringLiteral("/MainThread.log"), logs.toUpper() + QStringLiteral("/X.log"),
                                    sendFolder() + QStringLiteral("/old.zip"), file, file.toUpper(), file });
            QCOMPARE(dialog.attachments(), QList<CPath>({ CPath(file) }));
            QCOMPARE(dialog.ui.tblAttachments->rowCount(), 1);
            dialog.onCellClicked(0, 0);
            QCOMPARE(dialog.ui.tblAttachments->rowCount(), 1);
            dialog.onCellClicked(0, 1);
            QCOMPARE(dialog.ui.tblAttachments->rowCount(), 0);
            QVERIFY(dialog.attachments().isEmpty());
        });
    }

    // "Next" builds the archive, "Send" posts it; then "Close" and "Cancel".
    void wholeRequest()
    {
        const int result = run([this](CDialogSendLogFiles &dialog) {
            fill(dialog);
            dialog.ui.pshBtnNext->click();
            QTRY_COMPARE(dialog.state(), CDialogSendLogFiles::ePrepared);
            QCOMPARE(dialog.ui.lblProgress->text(), QStringLiteral("finished."));
            QVERIFY(QFile::exists(sendFolder() + QLatin1Char('/') + dialog.archiveName()));
            QVERIFY(dialog.ui.lblFileName->text().contains(QLatin1String("<a href=")));
            dialog.ui.pshBtnSend->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), CDialogSendLogFiles::eSent, 20000);
            QCOMPARE(dialog.ui.lblProgress->text(), QStringLiteral("sending successful."));
            QVERIFY(dialog.ui.pshBtnClose->isVisible() && dialog.ui.pshBtnClose->isEnabled());
            QVERIFY(dialog.ui.pshBtnDecline->isVisible() && dialog.ui.pshBtnDecline->isEnabled());
            QVERIFY(!dialog.ui.pshBtnSend->isVisible() && !dialog.ui.pshBtnNext->isVisible());
            QCOMPARE(m_Server.requests().last().toObject().value(QStringLiteral("path")).toString(),
                     QStringLiteral("/logupload"));
            dialog.ui.pshBtnClose->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(QDir(sendFolder()).entryList(QDir::Files).isEmpty());
    }

    // Help > "Send Log Files..." of the main window opens the form ready:
    // the archive it builds carries the client's values and reaches the
    // upload endpoint.
    void fromTheHelpMenu()
    {
        QByteArray info;
        QStringList shown;
        CModalAnswers answers([&](QDialog &dialog) {
            auto &form = static_cast<CDialogSendLogFiles &>(dialog);
            dialog.show();
            QTest::qWaitForWindowExposed(&dialog);
            QCoreApplication::processEvents();
            shown << form.archiveName() << (form.ui.chkBoxLogFiles->isChecked() ? "logs" : "no logs")
                  << (form.ui.pshBtnSend->isVisible() ? "send shown" : "send hidden");
            fill(form);
            form.ui.pshBtnNext->click();
            if (!QTest::qWaitFor([&] { return form.state() == CDialogSendLogFiles::ePrepared; }, 20000))
                return int(QDialog::Rejected);
            info = zipEntry(sendFolder() + QLatin1Char('/') + form.archiveName(), QStringLiteral("logs/info.txt"));
            form.ui.pshBtnSend->click();
            QTest::qWaitFor([&] { return form.state() == CDialogSendLogFiles::eSent; }, 20000);
            form.ui.pshBtnClose->click();
            return dialog.result();
        });
        answers.m_Buttons << QMessageBox::Ok;
        QAction *action = sMainFormBase()->findChild<QAction *>(QStringLiteral("actnHelpSendLogfiles"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Send Log Files..."));
        action->trigger();
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.first().startsWith(QLatin1String("korvalink-logs_2026")));
        QCOMPARE(shown.mid(1), QStringList({ "logs", "send hidden" }));
        QVERIFY2(info.contains("alice@example.org") && info.contains("alice") && info.contains("3.1.0"),
                 info.constData());
        QCOMPARE(m_Server.requests().last().toObject().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/logupload"));
    }

    // The three failures and what they show.
    void failures()
    {
        run([](CDialogSendLogFiles &dialog) {
            QDir().mkpath(sendFolder());
            QFile(sendFolder() + QLatin1Char('/') + dialog.archiveName()).open(QIODevice::WriteOnly);
            fill(dialog);
            dialog.ui.pshBtnNext->click();
            QTRY_COMPARE(dialog.state(), CDialogSendLogFiles::eFailed);
            QCOMPARE(dialog.ui.lblProgress->text(), QStringLiteral("error compressing ..."));
            QCOMPARE(dialog.ui.lblProgressInfo->text(), QStringLiteral("0"));
            QVERIFY(dialog.ui.pshBtnDecline->isEnabled());
            QVERIFY(dialog.ui.pshBtnClose->isVisible() && !dialog.ui.pshBtnClose->isEnabled());
        });
        run([](CDialogSendLogFiles &dialog) {
            fill(dialog);
            dialog.ui.pshBtnNext->click();
            QTRY_COMPARE(dialog.state(), CDialogSendLogFiles::ePrepared);
            QFile::remove(sendFolder() + QLatin1Char('/') + dialog.archiveName());
            dialog.ui.pshBtnSend->click();
            QTRY_COMPARE(dialog.state(), CDialogSendLogFiles::eFailed);
            QCOMPARE(dialog.ui.lblProgress->text(), QStringLiteral("error while sending ..."));
        });
        m_Server.respond(QStringLiteral("/logupload"), 500, "broken");
        run([](CDialogSendLogFiles &dialog) {
            fill(dialog);
            dialog.ui.chkBoxLogFiles->setChecked(false);
            dialog.ui.pshBtnSend->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), CDialogSendLogFiles::eFailed, 20000);
            QVERIFY(!dialog.ui.lblProgress->text().isEmpty());
            QVERIFY(dialog.ui.lblProgress->text() != QLatin1String("sending successful."));
        });
    }

    // A total of 0 shows 0 %.
    void uploadProgressWithoutTotal()
    {
        CDialogSendLogFiles dialog;
        dialog.onUploadProgress(10, 0);
        QCOMPARE(dialog.ui.prgrBarLogfiles->value(), 0);
        dialog.onUploadProgress(1, 3);
        QCOMPARE(dialog.ui.prgrBarLogfiles->value(), 33);
    }
};

ZQ_GUI_TEST_MAIN(CDialogSendLogFilesTest)
#include "CDialogSendLogFilesTest.moc"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>


#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "app/GuiGlobal.h"
#include "core/CHistory.h"
#include "core/ITransferAbort.h"
#include "core/CTaskManager.h"
#include "db/HistoryKinds.h"
#include "gui/CElidedLabel.h"
#include "gui/CHistoryInspectorNewVersionEvent.h"
#include "gui/CHistoryInspectorUserEvent.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowHistoryInspector.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "misc/CGuiHelper.h"

namespace {

// What the history registers as a running transfer: anything with abort().
class CFakeTransfer : public QObject, public ITransferAbort
{
    Q_OBJECT
public:
    int m_Aborts = 0;
    void abort() override { ++m_Aborts; }
};

QString errorDetails(const QString &text)
{
    return QStringLiteral("<Details><Error>%1</Error></Details>").arg(text.toHtmlEscaped());
}

} // namespace

// The history inspector over the history of one Space "Team": messages made
// of records inserted into the real history, rows read back from the main
// window's scroll area.
class CSideWindowHistoryInspectorTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CSideWindowHistoryInspector m_Pane;
    quint32 m_Space = 0;
    QString m_SpaceName;
    int m_Resource = 0;

    static Ui::frmKorvalinkMain *ui() { return sMainFormBase()->getUi(); }

    // Inserts a record; the id of the message it joined.
    quint32 add(int kind, int status, const QString &subject, const QString &details = QString(), qint64 size = 0,
                const QByteArray &resourceID = QByteArray(), quint32 *historyID = nullptr)
    {
        QSignalSpy added(sHistory(), &CHistory::doHistoryMessageAdded);
        QSignalSpy changed(sHistory(), &CHistory::doHistoryMessageChanged);
        m_World.m_Clock.advance(1000);
        quint32 id = 0;
        if (!sHistory()->insertHistoryEvent(m_Space, History::H_LOG, kind, status, size, resourceID, m_SpaceName,
                                            QStringLiteral("bob"), subject, details, 0, 0, id,
                                            double(CClock::nowMSecsSinceEpoch())))
            return 0;
        if (historyID)
            *historyID = id;
        QSignalSpy &spy = added.isEmpty() ? changed : added;
        return spy.isEmpty() ? 0 : spy.constLast().constFirst().toUInt();
    }

    QByteArray nextResource() { return "RESOURCE-" + QByteArray::number(++m_Resource); }

    static QList<CHistoryInspectorEventBase *> rows()
    {
        QWidget *container = ui()->scrlHistoryInspector->widget();
        return container ? container->findChildren<CHistoryInspectorEventBase *>() : QList<CHistoryInspectorEventBase *>();
    }

    static CHistoryInspectorNewVersionEvent *fileRow(int index)
    {
        return qobject_cast<CHistoryInspectorNewVersionEvent *>(rows().value(index));
    }

    CHistoryInspectorNewVersionEvent *showOne(quint32 messageID)
    {
        m_Pane.showMessages({ messageID }, true);
        return fileRow(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        m_Space = m_World.insertSpace();
        CDBAPI api;
        quint32 root = 0;
        QVERIFY(api.insertFile(m_Space, 1, 0, 0, QString(), QStringLiteral("/"), "ROOT", 0, 0x5, 0, 0x644, &root, 1000, 0));
        CMemberFixture::loadSpaces();
        m_SpaceName = CMemberFixture::space(m_Space)->getName();
        sMainFormBase();
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void emptySelection()
    {
        m_Pane.showMessages({}, true);
        QCOMPARE(ui()->lblMessagesSubline->fullText(), QStringLiteral("Message Details"));
        QVERIFY(ui()->scrlHistoryInspector->widget());
        QCOMPARE(ui()->scrlHistoryInspector->widget()->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255)"));
        QVERIFY(rows().isEmpty());
    }

    // Subjects that differ only in letter case show the path on every row;
    // identical ones hide it.
    void fileMessagePathLine()
    {
        const quint32 mixed = add(History::H_E_CREATE_FILE, 150, QStringLiteral("/Mixed.txt"));
        QCOMPARE(add(History::H_E_NEW_VERSION, 150, QStringLiteral("/mixed.txt")), mixed);
        m_Pane.showMessages({ mixed }, true);
        QCOMPARE(rows().size(), 2);
        QVERIFY(fileRow(0)->ui.ledPath->isVisibleTo(fileRow(0)));
        QVERIFY(fileRow(1)->ui.ledPath->isVisibleTo(fileRow(1)));
        QVERIFY(!fileRow(0)->ui.ledSpace->isVisibleTo(fileRow(0)));

        const quint32 same = add(History::H_E_CREATE_FILE, 150, QStringLiteral("/same.txt"));
        add(History::H_E_NEW_VERSION, 150, QStringLiteral("/same.txt"));
        m_Pane.showMessages({ same }, true);
        QCOMPARE(ui()->lblMessagesSubline->fullText(), QStringLiteral("/same.txt"));
        QCOMPARE(rows().size(), 2);
        QVERIFY(!fileRow(0)->ui.ledPath->isVisibleTo(fileRow(0)));
    }

    void memberMessage()
    {
        const quint32 joined = add(History::H_E_USER_JOINED, 710, QStringLiteral("carol"));
        m_Pane.showMessages({ joined }, true);
        const QString name = sUserManager()->getDisplayNameInSpace(m_Space, QStringLiteral("carol"));
        QCOMPARE(ui()->lblMessagesSubline->fullText(), QStringLiteral("%1 in %2").arg(name, m_SpaceName));
        auto *row = qobject_cast<CHistoryInspectorUserEvent *>(rows().value(0));
        QVERIFY(row);
        QVERIFY(!row->getPauseButton());
        QVERIFY(!row->ui.ledUser->isVisibleTo(row));
        QVERIFY(!row->ui.ledSpace->isVisibleTo(row));
        QVERIFY(!row->ui.ledBy->isVisibleTo(row));
        QVERIFY(!row->ui.lblProgress->isVisibleTo(row));
    }

    // At most 40 record positions; records of unknown kinds use one up
    // without a row.
    void longMessageShowsItsFirstPositions()
    {
        quint32 message = 0;
        for (int i = 0; i < 55; ++i)
            message = add(i % 5 == 0 ? History::H_E_ERROR : History::H_E_NEW_VERSION, 150, QStringLiteral("/long.txt"));
        m_Pane.showMessages({ message }, true);
        QCOMPARE(rows().size(), 32);
    }

    void severalMessages()
    {
        QList<quint32> selected;
        for (int i = 0; i < 50; ++i) {
            selected << add(History::H_E_CREATE_FILE, 150, QStringLiteral("/many/%1.txt").arg(i));
            if (i % 10 == 0)
                selected << 900000 + i;
        }
        m_Pane.showMessages(selected, true);
        QCOMPARE(ui()->lblMessagesSubline->fullText(), QStringLiteral("Selected Messages"));
        QCOMPARE(rows().size(), 40);
        QCOMPARE(fileRow(0)->ui.ledSpace->fullText(), m_SpaceName);
        QVERIFY(fileRow(0)->ui.ledPath->isVisibleTo(fileRow(0)));
        QCOMPARE(fileRow(0)->ui.ledPath->fullText(), QStringLiteral("/many/0.txt"));
    }

    void unknownMessageKeepsTheTitle()
    {
        showOne(add(History::H_E_CREATE_FILE, 150, QStringLiteral("/kept.txt")));
        m_Pane.showMessages({ 999999 }, false);
        QCOMPARE(ui()->lblMessagesSubline->fullText(), QStringLiteral("/kept.txt"));
        QVERIFY(rows().isEmpty());
    }

    void fileSizeLine()
    {
        CHistoryInspectorNewVersionEvent *row = showOne(add(History::H_E_CREATE_FILE, 150, QStringLiteral("/size.bin"),
                                                            QString(), 1536));
        QVERIFY(row->ui.ledFileSize->isVisibleTo(row));
        QCOMPARE(row->ui.ledFileSize->fullText(), CGuiHelper::sizeToString(1536, 1));
        row = showOne(add(History::H_E_TRASH_FILE, 520, QStringLiteral("/trashed.bin"), QString(), 1536));
        QVERIFY(!row->ui.ledFileSize->isVisibleTo(row));
        QVERIFY(!row->ui.lblFileSize->isVisibleTo(row));
    }

    // The error text of a final status shows in red, escaped; names and
    // paths stay plain text.
    void errorLine_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("shown");
        const QString markup = QStringLiteral("<b>disk</b> <a href=\"http://x.example\">full</a>");
        QTest::newRow("upload failed") << 170 << errorDetails(markup)
                                       << "<font color=red>" + markup.toHtmlEscaped() + "</font>";
        QTest::newRow("download failed, details not XML") << 530 << "no <xml" << "<font color=red>no &lt;xml</font>";
        QTest::newRow("still outgoing") << 120 << errorDetails(markup) << QString();
        QTest::newRow("final without error") << 710 << "<Details><Note>x</Note></Details>" << QString();
    }
    void errorLine()
    {
        QFETCH(int, status);
        QFETCH(QString, details);
        QFETCH(QString, shown);
        CHistoryInspectorNewVersionEvent *row =
            showOne(add(History::H_E_NEW_VERSION, status, QStringLiteral("/<i>e</i>%1.txt").arg(status), details));
        QCOMPARE(row->ui.lblErrorText->isVisibleTo(row), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(row->ui.lblErrorText->text(), shown);
        QCOMPARE(row->ui.lblErrorText->textInteractionFlags() & Qt::LinksAccessibleByMouse, 0);
        QCOMPARE(row->ui.ledStatus->textFormat(), Qt::PlainText);
        QCOMPARE(row->ui.ledPath->textFormat(), Qt::PlainText);
        QCOMPARE(row->ui.ledUser->textInteractionFlags() & Qt::LinksAccessibleByMouse, 0);
    }

    void runningUploadHidesTheError()
    {
        const QByteArray resource = nextResource();
        sHistory()->addUpload(m_Space, resource, double(CClock::nowMSecsSinceEpoch()));
        sHistory()->uploadStarted(m_Space, resource);
        CHistoryInspectorNewVersionEvent *row = showOne(
            add(History::H_E_NEW_VERSION, 170, QStringLiteral("/again.txt"), errorDetails("late"), 10, resource));
        QVERIFY(!row->ui.lblErrorText->isVisibleTo(row));
        sHistory()->uploadStopped(resource);
    }

    void progressAndPause()
    {
        CHistoryInspectorNewVersionEvent *row = showOne(add(History::H_E_NEW_VERSION, 150, QStringLiteral("/idle.txt")));
        QVERIFY(!row->ui.prgBarProgress->isVisibleTo(row));
        QVERIFY(!row->ui.lblProgress->isVisibleTo(row));
        QVERIFY(!row->ui.puBnPause->isVisibleTo(row));

        const QByteArray resource = nextResource();
        CFakeTransfer transfer;
        sHistory()->addDownload(m_Space, resource, double(CClock::nowMSecsSinceEpoch()));
        sHistory()->downloadStarted(m_Space, resource, &transfer);
        row = showOne(add(History::H_E_NEW_VERSION, 500, QStringLiteral("/down.bin"), QString(), 100, resource));
        QVERIFY(row->ui.prgBarProgress->isVisibleTo(row));
        QCOMPARE(row->ui.prgBarProgress->maximum(), 0);
        QVERIFY(row->ui.puBnPause->isVisibleTo(row));

        sHistory()->setTransferProgress(resource, 40, 100);
        m_Pane.updateProgress();
        QCOMPARE(row->ui.prgBarProgress->maximum(), 100);
        QCOMPARE(row->ui.prgBarProgress->value(), 40);
        sHistory()->setTransferProgress(resource, 150, 100);
        m_Pane.updateProgress();
        QCOMPARE(row->ui.prgBarProgress->value(), 100);

        row->ui.puBnPause->click();
        QTRY_COMPARE(transfer.m_Aborts, 1);
        sHistory()->downloadFinished(resource, QString());
    }

    // A change of a shown message keeps the horizontal position; a new
    // selection starts at the left.
    void horizontalScrollPosition()
    {
        CMainFormBase *window = sMainFormBase();
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_Messages);
        window->updateCurrentView();
        window->resize(1100, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QScrollArea *area = ui()->scrlHistoryInspector;
        area->setMaximumWidth(120);
        const quint32 message = add(History::H_E_CREATE_FILE, 150, QStringLiteral("/wide.txt"));
        m_Pane.showMessages({ message }, true);
        QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 20);
        area->horizontalScrollBar()->setValue(20);
        m_Pane.showMessages({ message }, false);
        QCOMPARE(area->horizontalScrollBar()->value(), 20);
        m_Pane.showMessages({ message }, true);
        QCOMPARE(area->horizontalScrollBar()->value(), 0);
        area->setMaximumWidth(QWIDGETSIZE_MAX);
        window->hide();
    }

    void uploadWithoutTransferObjectHasNoPause()
    {
        const QByteArray resource = nextResource();
        sHistory()->addUpload(m_Space, resource, double(CClock::nowMSecsSinceEpoch()));
        sHistory()->uploadStarted(m_Space, resource);
        CHistoryInspectorNewVersionEvent *row =
            showOne(add(History::H_E_NEW_VERSION, 120, QStringLiteral("/up.bin"), QString(), 100, resource));
        QVERIFY(row->ui.prgBarProgress->isVisibleTo(row));
        QVERIFY(!row->ui.puBnPause->isVisibleTo(row));
        sHistory()->uploadStopped(resource);
    }
};

ZQ_GUI_TEST_MAIN(CSideWindowHistoryInspectorTest)
#include "CSideWindowHistoryInspectorTest.moc"

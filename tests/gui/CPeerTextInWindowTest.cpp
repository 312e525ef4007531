/*
 * Fills the database with a Space, a member, a file, a version, a comment and two history entries
 * that carry the same awkward name, then walks the main window through its Spaces, members and
 * activity views. After each step shownParts() gathers the visible texts that contain a piece of
 * the name, and checkParts() fails on those still in raw form. The names of the widgets found are
 * collected along the way and compared with a list at the end, so a view that shows nothing cannot
 * pass unnoticed. The data has to be written and loaded before the views are filled.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CHistoryModel.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "core/CHistory.h"
#include "core/CUserManager.h"
#include "core/CUserProfile.h"
#include "db/CDBAPI.h"
#include "db/HistoryKinds.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowHistoryInspector.h"
#include "gui/CSideWindowMember.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CClock.h"

// One hostile name from a peer (a member's name and e-mail, a Space, a
// file, a comment's author, the activity's subject and user) seen through
// every view of the main window: wherever a part of it is drawn, it is in
// its display form, with no character that reorders the text and no line
// break.
class CPeerTextInWindowTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;

    // U+202E turns the direction of the text after it, so "gpj.exe" is drawn as "exe.jpg" and the
    // file looks like a picture. The line break could push the rest of the name out of sight.
    static const QString &hostile()
    {
        static const QString name = QStringLiteral("invoice\u202Egpj.exe\nline");
        return name;
    }
    static Ui::frmKorvalinkMain *form() { return sMainFormBase()->getUi(); }

    // The texts drawn by the window's widgets and item views that show a
    // part of the name, by the object name of the nearest named widget.
    static QMultiHash<QString, QString> shownParts()
    {
        // Widgets added to a shown layout show on the next turn of the loop.
        QCoreApplication::processEvents();
        // A multi-hash, because one widget can give several texts, such as a label and its tool
        // tip or the many cells of a view.
        QMultiHash<QString, QString> parts;
        const auto note = [&parts](const QObject *widget, const QString &text) {
            // Looks for a piece from either side of the control character, so a text that holds
            // just one half of the name is still noted.
            if (!text.contains(QLatin1String("invoice")) && !text.contains(QLatin1String("gpj")))
                return;
            // Inner widgets often have no object name. Climbing to the nearest named parent gives
            // a failure message a place to point to; "?" stands for none.
            const QObject *named = widget;
            while (named && named->objectName().isEmpty())
                named = named->parent();
            parts.insert(named ? named->objectName() : QStringLiteral("?"), text);
        };
        for (QWidget *widget : sMainFormBase()->findChildren<QWidget *>()) {
            // Passes over widgets that are hidden within the window, such as the pages of views
            // not on top. Each view must therefore be shown before its texts are gathered.
            if (!widget->isVisibleTo(sMainFormBase()))
                continue;
            note(widget, widget->toolTip());
            if (auto *label = qobject_cast<QLabel *>(widget))
                note(label, label->text());
            else if (auto *edit = qobject_cast<QLineEdit *>(widget))
                note(edit, edit->text());
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                note(button, button->text());
            else if (auto *box = qobject_cast<QGroupBox *>(widget))
                note(box, box->title());
            // Notes keep their lines; only their direction controls count.
            else if (auto *text = qobject_cast<QTextEdit *>(widget))
                note(text, text->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
                note(plain, plain->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            // Stands apart from the chain above because item views draw from a model. A view
            // without a model is skipped.
            if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model())
                noteRows(view, view->model(), QModelIndex(), note);
        }
        return parts;
    }

    // Reads the model and not the painted cells, so collapsed or scrolled-out rows count as well.
    // It goes down through the children of column 0 and ends where a parent has no rows. The note
    // function is copied at each level, but the copies fill the same hash, which it holds by
    // reference.
    template <typename Note>
    static void noteRows(const QAbstractItemView *view, QAbstractItemModel *model, const QModelIndex &parent, Note note)
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                note(view, index.data(Qt::DisplayRole).toString());
                note(view, index.data(Qt::ToolTipRole).toString());
            }
            noteRows(view, model, model->index(row, 0, parent), note);
        }
    }

    // Gathers every offending text before it fails, so one message names all the places. The
    // failure leaves only this helper, and the test goes on to the next view.
    static void checkParts(const QMultiHash<QString, QString> &parts)
    {
        QStringList raw;
        for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
            const QString &text = part.value();
            // Looks for the break inside the name itself, so a tool tip with several lines of its
            // own is no error. The control character is written as <RLO>, since it would garble
            // the message too.
            if (text.contains(QChar(0x202E)) || text.contains(QLatin1String("exe\nline")))
                raw << part.key() + QStringLiteral(": ") + QString(text).replace(QChar(0x202E), QLatin1String("<RLO>"));
        }
        QVERIFY2(raw.isEmpty(), qPrintable(raw.join(QStringLiteral(" | "))));
    }

    void showView(int viewID)
    {
        // The stack is cleared first, so the wanted view is the only one on it.
        CMainFormBase *window = sMainFormBase();
        window->clearViewStack();
        window->pushView(viewID);
        window->updateCurrentView();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Fixture.setUpController());
        sSettings()->setSetting(SettingID::Online, true);
    }
    void cleanupTestCase()
    {
        // The window is hidden before the fixture behind its views is taken down.
        sMainFormBase()->hide();
        m_Fixture.tearDownController();
    }

    void everyViewShowsTheDisplayForm()
    {
        // Each ID leads to the next: the Space and the address make the member, the member gets
        // the device, and the device becomes the creator of the file, the version and the comment.
        const quint32 spaceID = m_Fixture.addSpace(hostile(), CRightMap::eAllRights);
        const quint32 address =
            CMemberFixture::address(hostile(), QStringLiteral("invoice\u202E@example.org"));
        const quint32 member = CMemberFixture::member(spaceID, address, CSpaceUser::U_ACTIVE, 0x541);
        const quint32 device = CMemberFixture::device(member, QStringLiteral("BOB-PC"));
        // Comes after the inserts, so that the loaded Spaces include the member and the device.
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->setUserProfile(spaceID, member,
                                               CUserProfile(hostile(), QStringLiteral("invoice\u202E@work.example"),
                                                            hostile(), QString(), hostile())));
        const CDBFile file = m_Fixture.row(QStringLiteral("/"), hostile(), CControllerFixture::File, 0, spaceID);
        const quint32 versionID = m_Fixture.addVersion(file, false);
        // The creator is set directly in the tables, so that the peer with the awkward name
        // appears as the author of both file and version.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET CreatorID = %1 WHERE ID = %2").arg(device).arg(file.getID())));
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_version SET CreatorID = %1 WHERE ID = %2").arg(device).arg(versionID)));
        CDBAPI api;
        quint32 commentID = 0;
        QVERIFY(api.insertComment(spaceID, file.getID(), versionID, device, QDateTime::fromMSecsSinceEpoch(5000), "C1",
                                  QStringLiteral("see it"), commentID));
        QString userName;
        QVERIFY(sUserManager()->getUserRegName(spaceID, member, userName));

        // The spy must exist before the inserts: the IDs the inspector needs later are taken from
        // its signals, as the second insert overwrites historyID.
        QSignalSpy added(sHistory(), &CHistory::doHistoryMessageAdded);
        quint32 historyID = 0;
        QVERIFY(sHistory()->insertHistoryEvent(spaceID, History::H_GUI, History::H_E_NEW_VERSION, 170, 10, "R1", hostile(),
                                               userName, QStringLiteral("/") + hostile(), QString(), file.getID(),
                                               versionID, historyID, double(CClock::nowMSecsSinceEpoch())));
        QVERIFY(sHistory()->insertHistoryEvent(spaceID, History::H_GUI, History::H_E_USER_JOINED, 0, 0, "R2", hostile(),
                                               userName, userName, QString(), 0, 0, historyID,
                                               double(CClock::nowMSecsSinceEpoch())));
        QCOMPARE(added.size(), 2);
        // Drops cached items, so that the views build theirs from the data just written.
        sGuiItemCache()->clear();

        CMainFormBase *window = sMainFormBase();
        window->resize(1100, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QSet<QString> seen;

        // The Spaces view: the tree, the Space page and the version page.
        m_Fixture.refresh();
        m_Fixture.fetchAll();
        showView(CMainFormBase::MV_Spaces);
        window->treeViewFiles()->expandAll();
        // The Space page and the version page share one pane, so the texts are gathered after each
        // of them and not once at the end.
        window->sharedSpaceInfo()->showSpace(spaceID);
        QMultiHash<QString, QString> parts = shownParts();
        checkParts(parts);
        seen.unite(QSet<QString>(parts.keyBegin(), parts.keyEnd()));
        window->sharedSpaceInfo()->showVersion(spaceID, file.getID(), versionID);
        parts = shownParts();
        checkParts(parts);
        seen.unite(QSet<QString>(parts.keyBegin(), parts.keyEnd()));

        // The members view with the member pane.
        form()->listWidgetAddressBook->init();
        form()->listWidgetAddressBook->memberWindow()->refresh(address, spaceID, member, true);
        showView(CMainFormBase::MV_Members);
        // Hidden widgets are passed over, so the part with teEditMisc has to be open before the
        // texts are gathered.
        form()->tbShowMisc->click();
        parts = shownParts();
        checkParts(parts);
        seen.unite(QSet<QString>(parts.keyBegin(), parts.keyEnd()));

        // The activity view with its inspector.
        showView(CMainFormBase::MV_Messages);
        // The model may fill only after the view is shown, so the two rows are awaited before the
        // inspector is given their IDs.
        QTRY_COMPARE(createHistoryModelController()->model()->rowCount(), 2);
        createHistoryModelController()->inspector()->showMessages(
            { added.at(0).constFirst().toUInt(), added.at(1).constFirst().toUInt() }, true);
        parts = shownParts();
        checkParts(parts);
        seen.unite(QSet<QString>(parts.keyBegin(), parts.keyEnd()));

        // checkParts() also passes when nothing was found. This list closes that gap: each widget
        // named here must have shown a piece of the name at least once.
        const QString seenIn = QStringList(seen.cbegin(), seen.cend()).join(QLatin1Char(' '));
        for (const char *name : { "treeViewFiles", "lblSpaceName", "trViewSpaceUsers", "lblUsername",
                                  "listWidgetAddressBook", "lblUserSubline", "lnEditName", "lnEditEmail", "lnEditTele", "teEditMisc",
                                  "tblViewHistory", "ledUser", "ledSpace", "ledPath" })
            QVERIFY2(seen.contains(QLatin1String(name)), qPrintable(QLatin1String(name) + QStringLiteral(" not in ") + seenIn));
    }
};

ZQ_GUI_TEST_MAIN(CPeerTextInWindowTest)
#include "CPeerTextInWindowTest.moc"

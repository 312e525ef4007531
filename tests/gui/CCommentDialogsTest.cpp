/*
 * Runs the comment, Space message and publish dialogs without a user and checks what they show and
 * return. CModalAnswers takes a callback that works on the dialog while execDialog runs; the
 * callback stores what it saw in local variables, and the comparisons follow after execDialog has
 * returned. The dialogs share one form, reached through form(), so the same widgets are driven in
 * each of them. Message boxes raised on the way are answered from a list of buttons and recorded
 * by title, icon and text. CUrlCatcher stands in for the desktop's mail program.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QUrlQuery>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "core/CTaskManager.h"
#include "gui/CDialogAddSpaceComment.h"
#include "gui/CDialogAddVersionComment.h"
#include "gui/CDialogPublishVersionMail.h"

namespace {

// Catches the links handed to the desktop.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // The handler is registered for the whole process and called by its name, so handle must stay
    // a slot. The destructor takes the registration back, and later mail links no longer come
    // here.
    CUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "handle"); }
    ~CUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    QList<QUrl> m_Urls;

public slots:
    void handle(const QUrl &url) { m_Urls << url; }
};

// The cast is not checked at run time: pass only CDialogAddVersionComment or a dialog derived from
// it, as the Space message and publish dialogs have to be. A message box must not come here.
CDialogAddVersionComment::Form &form(QDialog &dialog)
{
    return static_cast<CDialogAddVersionComment &>(dialog).uiDialogComment;
}

} // namespace

// The comment, Space message and publish-link dialogs on a Space with the
// members alice and bob: the length rule, the "All" row, the recipients
// returned, and what the publish dialog hands to the clipboard and the
// desktop.
class CCommentDialogsTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Set once in initTestCase and shared by the tests after it, which only read it.
    quint32 m_SpaceID = 0;

    // One letter for each row from the top, "x" for ticked and "-" for everything else, so row 0
    // is the "All" row.
    static QStringList checks(QListWidget *list)
    {
        QStringList states;
        for (int row = 0; row < list->count(); ++row)
            states << (list->item(row)->checkState() == Qt::Checked ? "x" : "-");
        return states;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        m_SpaceID = m_World.insertSpace();
        // Added before loadSpaces, so that the member is already stored when the Spaces are
        // loaded.
        CMemberFixture::member(m_SpaceID, CMemberFixture::address(QStringLiteral("bob")), 0, 0x541);
        CMemberFixture::loadSpaces();
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void lengthRule_data()
    {
        // A limit of -1 leaves the choice to the dialog, which then uses 240. The column
        // "selected" counts the characters beyond the limit that stay selected after the user
        // declines to truncate.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("lengthAfter");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("sendEnabled");

        QTest::newRow("240 fit") << -1 << 240 << int(QMessageBox::Ok) << false << 240 << 0 << true;
        QTest::newRow("241 truncated") << -1 << 241 << int(QMessageBox::Ok) << true << 240 << 0 << true;
        // Declined: the text stays at 241, its one surplus character is selected and Send is off
        // until the text is shortened.
        QTest::newRow("241 declined") << -1 << 241 << int(QMessageBox::Cancel) << true << 241 << 1 << false;
        // With a limit of 10 the last 5 of 15 characters are selected.
        QTest::newRow("caller's limit declined") << 10 << 15 << int(QMessageBox::Cancel) << true << 15 << 5 << false;
        QTest::newRow("caller's limit truncated") << 10 << 15 << int(QMessageBox::Ok) << true << 10 << 0 << true;
    }

    void lengthRule()
    {
        QFETCH(int, limit);
        QFETCH(int, length);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(int, lengthAfter);
        QFETCH(int, selected);
        QFETCH(bool, sendEnabled);

        // Only the last character differs, so a wrong selection shows: for 241 characters the
        // surplus is "z", not one of the 240 letters before it.
        const QString text = QString(length - 1, QLatin1Char('a')) + QLatin1Char('z');
        QString selection;
        int after = -1;
        bool enabled = false;
        bool enabledOnceShort = false;
        // The callback needs the object it is being passed to. It gets at it through this pointer,
        // which is set after construction and before execDialog, where the callback first runs.
        CModalAnswers *answers = nullptr;
        CModalAnswers modal([&](QDialog &dialog) {
            // Queued before the text is set, because setting a text that is too long raises the
            // question at once. In the row that fits, the button is left over.
            answers->m_Buttons << QMessageBox::StandardButton(answer);
            form(dialog).txtEditVersionMessage->setPlainText(text);
            // Read directly after setPlainText, so these values show the state once the question
            // has been answered.
            after = form(dialog).txtEditVersionMessage->toPlainText().length();
            selection = form(dialog).txtEditVersionMessage->textCursor().selectedText();
            enabled = form(dialog).pshBtnSend->isEnabled();
            // A text within the limit must enable Send again, also after the user has declined.
            form(dialog).txtEditVersionMessage->setPlainText(QStringLiteral("short"));
            enabledOnceShort = form(dialog).pshBtnSend->isEnabled();
            return int(QDialog::Rejected);
        });
        answers = &modal;
        CDialogAddVersionComment dialog;
        QStringList recipients;
        dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan.txt"), &recipients, limit);

        const int shownLimit = limit > 0 ? limit : 240;
        QCOMPARE(modal.m_Titles.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(modal.m_Titles.first(), QString("Attention"));
            QCOMPARE(modal.m_Icons.first(), QMessageBox::Critical);
            QCOMPARE(modal.m_Texts.first(), QStringLiteral("The text you have provided is longer than %1 characters. "
                                                          "Should the text be truncated to a length of %1 characters?")
                                                .arg(shownLimit));
        }
        QCOMPARE(after, lengthAfter);
        // For a text that fits or was truncated, selected is 0 and mid() gives an empty string,
        // the same as no selection.
        QCOMPARE(selection, text.mid(shownLimit, selected));
        QCOMPARE(enabled, sendEnabled);
        QVERIFY(enabledOnceShort);
    }

    void allRowFollowsMembers()
    {
        QStringList afterUntick;
        QStringList afterTick;
        QStringList afterAllOff;
        QStringList afterAllOn;
        QStringList texts;
        CModalAnswers modal([&](QDialog &dialog) {
            auto &comment = static_cast<CDialogAddVersionComment &>(dialog);
            QListWidget *list = form(dialog).lstWidgetUsers;
            for (int row = 0; row < list->count(); ++row)
                texts << list->item(row)->text();
            // Changing the state in code is not a click, so userItemClicked is called by hand
            // after each change, as it would follow a real one. Row 2 is bob.
            list->item(2)->setCheckState(Qt::Unchecked);
            comment.userItemClicked(list->item(2));
            afterUntick = checks(list);
            list->item(2)->setCheckState(Qt::Checked);
            comment.userItemClicked(list->item(2));
            afterTick = checks(list);
            // From here the "All" row is the one clicked, and it passes its state to the rows
            // below.
            list->item(0)->setCheckState(Qt::Unchecked);
            comment.userItemClicked(list->item(0));
            afterAllOff = checks(list);
            list->item(0)->setCheckState(Qt::Checked);
            comment.userItemClicked(list->item(0));
            afterAllOn = checks(list);
            return int(QDialog::Rejected);
        });
        CDialogAddVersionComment dialog;
        // The rows come from this list and not from the Space's members: "stranger" belongs to no
        // member and still gets a row.
        QStringList recipients { "alice", "bob", "stranger" };
        dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan.txt"), &recipients, -1);
        QCOMPARE(texts, QStringList({ "All", "alice", "bob", "stranger" }));
        // One unticked recipient unticks "All" as well, while alice and stranger keep their marks.
        QCOMPARE(afterUntick, QStringList({ "-", "x", "-", "x" }));
        QCOMPARE(afterTick, QStringList({ "x", "x", "x", "x" }));
        QCOMPARE(afterAllOff, QStringList({ "-", "-", "-", "-" }));
        QCOMPARE(afterAllOn, QStringList({ "x", "x", "x", "x" }));
        // Everybody was ticked, but a rejected dialog returns no recipients.
        QVERIFY(recipients.isEmpty());
    }

    // A file name and a recipient's name from peers are drawn in their
    // display form; the ticked recipient keeps its own name.
    void peerNamesInTheirDisplayForm()
    {
        QString file;
        QStringList texts;
        CModalAnswers modal([&](QDialog &dialog) {
            file = form(dialog).lblFileInfo->text();
            QListWidget *list = form(dialog).lstWidgetUsers;
            for (int row = 0; row < list->count(); ++row)
                texts << list->item(row)->text();
            return int(QDialog::Accepted);
        });
        CDialogAddVersionComment dialog;
        QStringList recipients { QStringLiteral("eve\u202Etxt.exe") };
        // U+202E turns the direction of the text after it, which could make one file ending look
        // like another; the line break could push part of a name out of sight. Both must show up
        // as visible signs.
        dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan\u202Etxt.exe\nx"), &recipients, -1);
        QCOMPARE(file, QStringLiteral("plan[U+202E]txt.exe\u21B5x"));
        QCOMPARE(texts, QStringList({ "All", QStringLiteral("eve[U+202E]txt.exe") }));
    }

    void recipients_data()
    {
        QTest::addColumn<bool>("spaceMessage");
        QTest::addColumn<bool>("sendMail");
        // Rows to untick, counted with "All" as row 0: 1 is alice, 2 is bob and 3 is stranger.
        QTest::addColumn<QList<int>>("untick");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("expected");

        // Without the mail box ticked the comment is accepted, but the list of recipients comes
        // back empty.
        QTest::newRow("comment, mail unticked") << false << false << QList<int>() << true << QStringList();
        QTest::newRow("comment, mail ticked") << false << true << QList<int>({ 1 }) << true
                                              << QStringList({ "bob", "stranger" });
        QTest::newRow("comment, cancelled") << false << true << QList<int>() << false << QStringList();
        QTest::newRow("Space message") << true << true << QList<int>({ 2 }) << true
                                       << QStringList({ "alice", "stranger" });
        QTest::newRow("Space message, nobody ticked") << true << true << QList<int>({ 1, 2, 3 }) << true
                                                      << QStringList();
    }

    void recipients()
    {
        QFETCH(bool, spaceMessage);
        QFETCH(bool, sendMail);
        QFETCH(QList<int>, untick);
        QFETCH(bool, accept);
        QFETCH(QStringList, expected);

        QString comment;
        bool listVisible = false;
        CModalAnswers modal([&](QDialog &dialog) {
            CDialogAddVersionComment::Form &ui = form(dialog);
            comment = ui.txtEditVersionMessage->toPlainText();
            // The Space message brings its own text, which was read above and must stay as it is.
            // For a comment the test types one and sets the mail box.
            if (!spaceMessage) {
                ui.txtEditVersionMessage->setPlainText(QStringLiteral("Looks good"));
                ui.chkBoxSendMail->setChecked(sendMail);
            }
            // Asks whether the list would be seen if the dialog were, so the answer does not
            // depend on the dialog being on the screen.
            listVisible = ui.lstWidgetUsers->isVisibleTo(&dialog);
            for (int row : untick)
                ui.lstWidgetUsers->item(row)->setCheckState(Qt::Unchecked);
            (accept ? ui.pshBtnSend : ui.pshBtnDecline)->click();
            // The click has already ended the dialog, so its own result is handed on rather than a
            // fixed one.
            return dialog.result();
        });
        QStringList recipients { "alice", "bob", "stranger" };
        int result = -1;
        if (spaceMessage) {
            CDialogAddSpaceComment dialog;
            result = dialog.execDialog(m_SpaceID, QStringLiteral("Team"), &recipients, -1);
            QCOMPARE(comment, QString("Notification for Space: Team"));
            // The Space message offers no choice about mail and names no file, so both widgets are
            // hidden.
            QVERIFY(dialog.uiDialogComment.chkBoxSendMail->isHidden());
            QVERIFY(dialog.uiDialogComment.lblFileInfo->isHidden());
        } else {
            CDialogAddVersionComment dialog;
            result = dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan.txt"), &recipients, -1);
            // The comment can be read after the dialog has closed, also when it was cancelled.
            QCOMPARE(dialog.getComment(), QString("Looks good"));
        }
        QCOMPARE(result, int(accept ? QDialog::Accepted : QDialog::Rejected));
        // The list of recipients shows only while mail is wanted; the rows for the Space message
        // have sendMail set, as mail is its purpose.
        QCOMPARE(listVisible, sendMail);
        QCOMPARE(recipients, expected);
    }

    // An empty comment does not close the dialog.
    void emptyCommentDoesNothing()
    {
        int result = -1;
        CModalAnswers modal([&](QDialog &dialog) {
            // Rejected is also the result of a dialog that has not been closed. An accepted one
            // would give Accepted here, so the value shows that the click had no effect.
            form(dialog).pshBtnSend->click();
            result = dialog.result();
            return result;
        });
        CDialogAddVersionComment dialog;
        // The caller may pass no list of recipients.
        dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan.txt"), nullptr, -1);
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(modal.m_Titles.isEmpty());
    }

    void mailLinkEncodesTheBodyOnly()
    {
        // The body has to be encoded because a bare "&" in the published link would end the body
        // and begin another field: "&y=2" becomes "%26y%3D2". The umlaut becomes its two UTF-8
        // bytes, C3 and A4. The spaces of the subject stay.
        QCOMPARE(CDialogPublishVersionMail::mailLink(QStringLiteral("Korvalink Publish URL"),
                                                     QStringLiteral("File a b.txt published at https://h/p\u00e4?x=1&y=2")),
                 QStringLiteral("mailto:?subject=Korvalink Publish URL&body=File%20a%20b.txt%20published%20at%20"
                                "https%3A%2F%2Fh%2Fp%C3%A4%3Fx%3D1%26y%3D2"));
    }

    void publish_data()
    {
        QTest::addColumn<bool>("sendMail");
        QTest::addColumn<QString>("link");
        // The space, the umlaut and the "&" in this link must survive the way into the mail body
        // and back.
        QTest::newRow("mailed") << true << QStringLiteral("https://host/public/pl\u00e4n v2?a=1&b=2");
        QTest::newRow("not mailed") << false << QStringLiteral("https://host/public/plan.txt");
        QTest::newRow("markup stays text") << true << QStringLiteral("<b>https://host/public/x</b>");
    }

    // The clipboard gets exactly the link; a ticked "Send via Email" hands
    // one mail link to the desktop, whose body decodes to the notice.
    void publish()
    {
        QFETCH(bool, sendMail);
        QFETCH(QString, link);
        // Registered before the dialog runs and removed at the end of each row, so no link from
        // another row is counted.
        CUrlCatcher catcher;
        // Emptied first, or a text left from before could pass for the copied link.
        QGuiApplication::clipboard()->clear();
        bool readOnly = false;
        QString shown;
        QString button;
        CModalAnswers modal([&](QDialog &dialog) {
            CDialogAddVersionComment::Form &ui = form(dialog);
            readOnly = ui.txtEditVersionMessage->isReadOnly();
            shown = ui.txtEditVersionMessage->toPlainText();
            button = ui.pshBtnSend->text();
            // Copying and sending are separate: this button fills the clipboard and leaves the
            // dialog open for the steps below.
            ui.pshBtnCopyUrl->click();
            ui.chkBoxSendMail->setChecked(sendMail);
            ui.pshBtnSend->click();
            return dialog.result();
        });
        CDialogPublishVersionMail dialog;
        QCOMPARE(dialog.execDialog(QStringLiteral("Team"), QStringLiteral("plan v2.txt"), link, 1000),
                 int(QDialog::Accepted));
        QVERIFY(readOnly);
        // Compared as plain text, so a link with "<b>" in it must show its tags as characters.
        QCOMPARE(shown, link);
        QCOMPARE(button, QString("Publish"));
        QCOMPARE(dialog.windowTitle(), QString("Korvalink Publish Version"));
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), link);
        QVERIFY(dialog.uiDialogComment.lstWidgetUsers->isHidden());
        if (!sendMail) {
            QVERIFY(catcher.m_Urls.isEmpty());
            // Nothing was handed over, and first() below needs at least one entry.
            return;
        }
        QCOMPARE(catcher.m_Urls.size(), 1);
        const QUrl mail = catcher.m_Urls.first();
        QCOMPARE(mail.scheme(), QString("mailto"));
        const QUrlQuery query(mail);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QString("Korvalink Publish URL"));
        // A link cut off at its "&" would fail here, as the whole link must follow the notice.
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QStringLiteral("File plan v2.txt published at ") + link);
    }
};

ZQ_GUI_TEST_MAIN(CCommentDialogsTest)
#include "CCommentDialogsTest.moc"

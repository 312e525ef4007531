/*
 * Lets the user write a comment and, if wanted, choose the members who get it by email. The
 * constructor builds the form in code; execDialog then clears and fills it, runs it modally and
 * hands the ticked members back through its list argument, while the text is read with getComment.
 * The length limit is checked on each text change and once more on Send, both through
 * checkTextLength. The first row of the member list stands for all the others, and its last known
 * state is kept in m_AllCheckState to tell what a click changed.
 */
#include "gui/CDialogAddVersionComment.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ZQ2DataModules/CAppIcons.h"
#include "core/CUserManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "gui/PeerText.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr int DefaultUserIcon = 276;

// Looks texts up in the context CDialogVersionMessage, while tr uses that of this class. A text
// moved from one to the other would no longer find its translation.
QString formText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("CDialogVersionMessage", text, disambiguation);
}

} // namespace

CDialogAddVersionComment::CDialogAddVersionComment(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupForm();
    const Form &ui = uiDialogComment;
    bool connectionResult = connect(ui.lstWidgetUsers, &QListWidget::itemClicked, this,
                                    &CDialogAddVersionComment::userItemClicked);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshBtnSend, &QPushButton::clicked, this, &CDialogAddVersionComment::onAccept);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &QDialog::reject);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.txtEditVersionMessage, &QTextEdit::textChanged, this,
                               &CDialogAddVersionComment::validateInput);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.chkBoxSendMail, &QCheckBox::stateChanged, this,
                               &CDialogAddVersionComment::onActivateSendMail);
    ZQ_ASSERT(connectionResult);
    // Matches the unticked mail box: onActivateSendMail runs only when the box changes, so the
    // starting state has to be set here.
    ui.lstWidgetUsers->hide();
    ui.pshBtnCopyUrl->hide();
}

void CDialogAddVersionComment::setupForm()
{
    // Called before the first ":/" path below is used, for the window icon and the header image.
    initGuiResources();
    Form &ui = uiDialogComment;
    // The style sheet below selects the dialog by this name; renaming one without the other loses
    // the white background.
    setObjectName(QStringLiteral("CDialogVersionMessage"));
    resize(409, 450);
    setMinimumWidth(300);
    // Equal minimum and maximum fix the height at 450, while the width may grow from 300.
    setMinimumHeight(450);
    setMaximumHeight(450);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    setStyleSheet(QStringLiteral("#CDialogVersionMessage{background-color: #FFFFFF;}"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lblMessageVersionText, "lblMessageVersionText", ui.lblMessageVersion, "lblMessageVersion",
                                        QStringLiteral(":/images/icons/images/text_write.png"));
    layout->addWidget(ui.frameHeader);

    auto *content = new QWidget(this);
    ui.LayoutVersionMessageContent = new QGridLayout(content);
    ui.LayoutVersionMessageContent->setObjectName(QStringLiteral("LayoutVersionMessageContent"));
    ui.lblSpaceName = new QLabel(content);
    ui.lblSpaceName->setObjectName(QStringLiteral("lblSpaceName"));
    ui.lblSpaceNameInfo = new CElidedLabel(content);
    ui.lblSpaceNameInfo->setObjectName(QStringLiteral("lblSpaceNameInfo"));
    ui.lblSpaceNameInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    ui.lblFile = new QLabel(content);
    ui.lblFile->setObjectName(QStringLiteral("lblFile"));
    ui.lblFileInfo = new QLabel(content);
    ui.lblFileInfo->setObjectName(QStringLiteral("lblFileInfo"));
    // A QLabel otherwise detects markup by itself, and a file name that looks like HTML would be
    // rendered instead of shown literally.
    ui.lblFileInfo->setTextFormat(Qt::PlainText);
    ui.lblFileInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    ui.txtEditVersionMessage = new QTextEdit(content);
    ui.txtEditVersionMessage->setObjectName(QStringLiteral("txtEditVersionMessage"));
    ui.txtEditVersionMessage->setFixedHeight(100);
    ui.txtEditVersionMessage->setFrameShape(QFrame::NoFrame);
    ui.txtEditVersionMessage->setWordWrapMode(QTextOption::WordWrap);
    // Pasted text loses its formatting at once, in line with getComment, which returns plain text
    // only.
    ui.txtEditVersionMessage->setAcceptRichText(false);
    ui.lblInfoUnencrypted = new QLabel(content);
    ui.lblInfoUnencrypted->setObjectName(QStringLiteral("lblInfoUnencrypted"));
    ui.lblInfoUnencrypted->setWordWrap(true);
    ui.chkBoxSendMail = new QCheckBox(content);
    ui.chkBoxSendMail->setObjectName(QStringLiteral("chkBoxSendMail"));
    ui.pshBtnCopyUrl = new QPushButton(content);
    ui.pshBtnCopyUrl->setObjectName(QStringLiteral("pshBtnCopyUrl"));
    ui.lstWidgetUsers = new QListWidget(content);
    ui.lstWidgetUsers->setObjectName(QStringLiteral("lstWidgetUsers"));
    ui.lstWidgetUsers->setFixedHeight(70);
    QGridLayout *grid = ui.LayoutVersionMessageContent;
    grid->addWidget(ui.lblSpaceName, 0, 0);
    grid->addWidget(ui.lblSpaceNameInfo, 0, 1);
    grid->addWidget(ui.lblFile, 1, 0);
    grid->addWidget(ui.lblFileInfo, 1, 1);
    grid->addWidget(ui.txtEditVersionMessage, 3, 0, 1, 2);
    grid->addWidget(ui.lblInfoUnencrypted, 4, 0, 1, 2);
    grid->addWidget(ui.chkBoxSendMail, 6, 0);
    grid->addWidget(ui.pshBtnCopyUrl, 6, 1, Qt::AlignRight);
    grid->addWidget(ui.lstWidgetUsers, 8, 0, 1, 2);
    // Column 1 takes the spare width, so the captions in column 0 stay narrow. The empty row 9
    // takes the spare height and keeps the fields together at the top, whether the member list is
    // shown or not.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(9, 1);
    layout->addWidget(content, 1);

    ui.LayoutFooter = new QFrame(this);
    ui.LayoutFooter->setObjectName(QStringLiteral("LayoutFooter"));
    ui.LayoutFooter->setFixedHeight(50);
    // The selector limits the gradient to the footer frame; without it the buttons inside would
    // take on the style as well.
    ui.LayoutFooter->setStyleSheet(QStringLiteral(
        "#LayoutFooter{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E4E8EE, stop:1 #D0D6DE);}"));
    auto *footer = new QHBoxLayout(ui.LayoutFooter);
    footer->addStretch(1);
    ui.pshBtnDecline = new QPushButton(ui.LayoutFooter);
    ui.pshBtnDecline->setObjectName(QStringLiteral("pshBtnDecline"));
    ui.pshBtnOpen = new QPushButton(ui.LayoutFooter);
    ui.pshBtnOpen->setObjectName(QStringLiteral("pshBtnOpen"));
    ui.pshBtnSend = new QPushButton(ui.LayoutFooter);
    ui.pshBtnSend->setObjectName(QStringLiteral("pshBtnSend"));
    footer->addWidget(ui.pshBtnDecline);
    footer->addWidget(ui.pshBtnOpen);
    footer->addWidget(ui.pshBtnSend);
    layout->addWidget(ui.LayoutFooter);

    // Each call continues the chain from the widget where the last one ended, so the calls must
    // stay in this order. The chain follows the layout from the editor down to the footer buttons.
    setTabOrder(ui.txtEditVersionMessage, ui.chkBoxSendMail);
    setTabOrder(ui.chkBoxSendMail, ui.pshBtnCopyUrl);
    setTabOrder(ui.pshBtnCopyUrl, ui.lstWidgetUsers);
    setTabOrder(ui.lstWidgetUsers, ui.pshBtnDecline);
    setTabOrder(ui.pshBtnDecline, ui.pshBtnOpen);
    setTabOrder(ui.pshBtnOpen, ui.pshBtnSend);
    retranslateForm();
}

// Sets the form's basic texts. execDialog later puts its own title, heading and mail texts over
// them, so it relies on this having run before.
void CDialogAddVersionComment::retranslateForm()
{
    Form &ui = uiDialogComment;
    setWindowTitle(formText("Korvalink Version Message"));
    ui.lblMessageVersionText->setText(formText("Version Message"));
    ui.lblSpaceName->setText(formText("Space:", "SPACEFOLDER"));
    ui.lblFile->setText(formText("File:"));
    ui.lblInfoUnencrypted->setText(formText("Note: Email is sent unencrypted! Please do not send sensitive information."));
    ui.chkBoxSendMail->setText(formText("Send Email"));
    ui.pshBtnCopyUrl->setText(formText("Copy URL"));
    ui.pshBtnDecline->setText(formText("Cancel"));
    ui.pshBtnOpen->setText(formText("Open"));
    ui.pshBtnSend->setText(formText("Send"));
    ui.lblFileInfo->setText(QString());
    ui.lblSpaceNameInfo->setText(QString());
}

// The list goes both ways: it brings the names to offer and returns the ones chosen. With a, b and
// c given, b unticked and the mail box ticked, Send leaves a and c; after Cancel, or with the mail
// box unticked, the list comes back empty. It may be null, and then only the "All" row is shown
// and nothing is returned.
int CDialogAddVersionComment::execDialog(quint32 spaceID, const QString &spaceName, QString fileName,
                                         QStringList *recipients, int maxLength)
{
    Form &ui = uiDialogComment;
    // Needed before fillUserList, which looks the members up in this Space.
    m_SpaceID = spaceID;
    // Clears the form, so it has to run before the file name and the members are filled in.
    prepare(spaceName, maxLength);
    ui.txtEditVersionMessage->setReadOnly(false);
    ui.lblMessageVersionText->setText(tr("Version Comment"));
    setWindowTitle(tr("Korvalink Version Comment"));
    ui.lblFileInfo->setText(PeerText::displayForm(fileName));
    fillUserList(recipients ? *recipients : QStringList());
    ui.chkBoxSendMail->setText(tr("Send Email to Members"));
    ui.chkBoxSendMail->setToolTip(tr("Send this comment as an email to members of this Space", "SPACEFOLDER"));
    ui.chkBoxSendMail->setEnabled(true);

    const int result = CModalSeam::exec(*this);
    if (recipients) {
        recipients->clear();
        if (result == QDialog::Accepted && ui.chkBoxSendMail->isChecked())
            *recipients = tickedMembers();
    }
    return result;
}

void CDialogAddVersionComment::prepare(const QString &spaceName, int maxLength)
{
    Form &ui = uiDialogComment;
    clearDialog();
    // Zero or a negative value keeps the limit already set, including one from an earlier run.
    if (maxLength > 0)
        m_MaxTextLength = maxLength;
    m_SpaceName = spaceName;
    ui.lblSpaceNameInfo->setText(spaceName);
    ui.pshBtnOpen->hide();
}

QString CDialogAddVersionComment::getComment() const
{
    return uiDialogComment.txtEditVersionMessage->toPlainText();
}

// Clearing also sends signals: emptying a filled editor runs validateInput, which enables Send
// again after a declined shortening, and unticking the mail box hides the member list through
// onActivateSendMail.
void CDialogAddVersionComment::clearDialog()
{
    Form &ui = uiDialogComment;
    ui.lblFileInfo->setText(QString());
    ui.lblSpaceNameInfo->setText(QString());
    ui.txtEditVersionMessage->clear();
    ui.chkBoxSendMail->setChecked(false);
    ui.lstWidgetUsers->clear();
}

void CDialogAddVersionComment::appendText(QString text)
{
    // As a paragraph of plain text: links and names come from servers and
    // other members, never as markup.
    QTextEdit *edit = uiDialogComment.txtEditVersionMessage;
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // The break goes in only before a further text: appending "a" and then "b" gives two lines,
    // with no empty line at the top.
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

// Row 0 is "All" and the members start at row 1; tickedMembers and userItemClicked rely on that.
// The rows are appended, so the list must have been cleared before. Everything starts ticked, and
// m_AllCheckState is set to match.
void CDialogAddVersionComment::fillUserList(const QStringList &recipients)
{
    QListWidget *list = uiDialogComment.lstWidgetUsers;
    auto *all = new QListWidgetItem(tr("All"), list);
    all->setFlags(all->flags() | Qt::ItemIsUserCheckable);
    all->setCheckState(Qt::Checked);
    m_AllCheckState = Qt::Checked;
    const QIcon icon = sAppIcons()->getIcon(DefaultUserIcon);
    for (const QString &name : recipients) {
        QString display = name;
        quint32 userID = 0;
        // The shown name comes from the user manager if it knows the member; if the lookup fails
        // or yields nothing, the given name is shown.
        if (userManager()->getUserID(m_SpaceID, name, userID))
            userManager()->lookupUserName(m_SpaceID, userID, display);
        if (display.isEmpty())
            display = name;
        auto *item = new QListWidgetItem(icon, PeerText::displayForm(display), list);
        // The row's text can differ from the given name, so the name itself is kept here for
        // tickedMembers to return.
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

QStringList CDialogAddVersionComment::tickedMembers() const
{
    QStringList names;
    const QListWidget *list = uiDialogComment.lstWidgetUsers;
    // Starts at 1 because the "All" row is no member. The mail box is not looked at here;
    // execDialog tests it before calling.
    for (int row = 1; row < list->count(); ++row)
        if (list->item(row)->checkState() == Qt::Checked)
            names << list->item(row)->data(Qt::UserRole).toString();
    return names;
}

void CDialogAddVersionComment::userItemClicked(QListWidgetItem *item)
{
    ZQ_ASSERT(item);
    ZQ_ASSERT(uiDialogComment.lstWidgetUsers->count() > 0);
    QListWidget *list = uiDialogComment.lstWidgetUsers;
    if (!item || list->count() == 0)
        return;
    // A click on the row's text also arrives here, without changing its tick. Only a state
    // different from the remembered one means that "All" itself was switched, and the members then
    // follow it.
    if (list->row(item) == 0 && item->checkState() != m_AllCheckState) {
        m_AllCheckState = item->checkState();
        for (int row = 1; row < list->count(); ++row)
            list->item(row)->setCheckState(m_AllCheckState);
        return;
    }
    // Works "All" out again from the members: it is ticked only if none of them is unticked. With
    // three ticked members, unticking one unticks "All"; ticking it again brings "All" back.
    // Remembering the result keeps the next click on "All" comparable.
    m_AllCheckState = Qt::Checked;
    for (int row = 1; row < list->count(); ++row)
        if (list->item(row)->checkState() != Qt::Checked)
            m_AllCheckState = Qt::Unchecked;
    // Setting a tick from code sends no itemClicked, so this does not call the method again.
    list->item(0)->setCheckState(m_AllCheckState);
}

// Runs on each change of the text. With a limit of 100 and a text of 130 characters, agreeing to
// the question cuts the text to 100; declining leaves all 130, selects the last 30 and disables
// Send until a later change passes the check.
void CDialogAddVersionComment::validateInput()
{
    Form &ui = uiDialogComment;
    const QString text = ui.txtEditVersionMessage->toPlainText();
    if (text.length() <= m_MaxTextLength) {
        ui.pshBtnSend->setEnabled(true);
        return;
    }
    QString shortened = text;
    if (checkTextLength(shortened)) {
        // Runs this check again, now within the limit.
        ui.txtEditVersionMessage->setPlainText(shortened);
        ui.pshBtnSend->setEnabled(true);
        return;
    }
    // Declined: the whole excess is selected for the user to shorten.
    QTextCursor cursor = ui.txtEditVersionMessage->textCursor();
    // Positions in the document match those in the plain text, since a paragraph break counts as
    // one character in both. Selecting does not change the text, so it does not start another
    // check.
    cursor.setPosition(m_MaxTextLength);
    cursor.setPosition(text.length(), QTextCursor::KeepAnchor);
    ui.txtEditVersionMessage->setTextCursor(cursor);
    ui.txtEditVersionMessage->setFocus();
    ui.pshBtnSend->setEnabled(false);
}

// Works on the caller's copy, and each caller writes a shortened text back to the editor itself.
// False means that the text cannot be used: it is empty, or the user declined the cut. Length is
// counted in UTF-16 units, so a character outside the basic plane, such as many emoji, counts as
// two.
bool CDialogAddVersionComment::checkTextLength(QString &text)
{
    if (text.isEmpty())
        return false;
    if (text.length() <= m_MaxTextLength)
        return true;
    const QString limit = QString::number(m_MaxTextLength);
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Critical, nullptr, QCoreApplication::translate("CDialogAddVersionComment", "Attention"),
        QCoreApplication::translate("CDialogAddVersionComment",
                                    "The text you have provided is longer than %1 characters. Should the text be "
                                    "truncated to a length of %2 characters?")
            .arg(limit, limit),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return false;
    text.truncate(m_MaxTextLength);
    return true;
}

void CDialogAddVersionComment::onAccept()
{
    QString text = getComment();
    // An empty comment or a declined cut leaves the dialog open.
    if (!checkTextLength(text))
        return;
    // The caller reads the comment from the editor after the dialog has closed, so a shortened
    // text must be put back before accept.
    if (text != getComment())
        uiDialogComment.txtEditVersionMessage->setPlainText(text);
    accept();
}

void CDialogAddVersionComment::onActivateSendMail(int state)
{
    // Hiding the list keeps its ticks, so unticking and ticking the mail box again brings back the
    // same choice.
    uiDialogComment.lstWidgetUsers->setVisible(state == Qt::Checked);
}

void CDialogAddVersionComment::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    // Done at each showing, so that the user can type at once, whichever widget had the focus
    // before.
    uiDialogComment.txtEditVersionMessage->setFocus();
}

void CDialogAddVersionComment::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    // The base class gets each event as well, including the language change handled above.
    QDialog::changeEvent(event);
}

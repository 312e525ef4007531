/*
 * Collects a support request in a form, lets a sender object pack logs and attachments into a zip
 * archive, and has it upload the request. execDialog() resets the form and queues the start of the
 * sender's thread; Next leads to onProcess(), Send to onSend(), and CZQLogFilesSender reports back
 * through signals. m_State records the step reached, and onChangeInputEnabledState() derives from
 * it which widgets are visible and enabled. Values are handed to m_Sender before the signal that
 * starts a step. stopWorker() ends the thread and may run more than once.
 */
#include "gui/CDialogSendLogFiles.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBox>
#include <QVBoxLayout>
#include <cmath>

#include "ZQ2DataModules/CAppIcons.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "core/ICoreRegServer.h"
#include "fs/CFile.h"
#include "gui/CElidedLabel.h"
#include "gui/FormBuilder.h"
#include "app/CFileBrowser.h"
#include "gui/CGuiHelper.h"
#include "gui/CModalSeam.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "misc/CClientVersion.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CTransferUrl.h"

// Holds just the braced declarations without a selector, so it is no complete style sheet rule.
// markField() passes it to CGuiHelper::setObjectStyleSheet() together with the field instead of
// calling setStyleSheet().
const QString CDialogSendLogFiles::InvalidInputStyle(
    QStringLiteral("{border: 1px solid #e00000; background-color: #ffe8e8;}"));

namespace {

// Form texts are translated in the context CSendLogfilesDialogClass, while messages that arise at
// run time use tr() and so the context of this class. Moving a text from one to the other changes
// where its translation is looked up.
QString formText(const char *text)
{
    return QCoreApplication::translate("CSendLogfilesDialogClass", text);
}

// An address as the support team can answer it: atoms or a quoted local
// part, then an address literal or a domain whose last label has letters.
const char EmailPattern[] = "(?:[^<>()\\[\\].,;:@\"\\s]+(?:\\.[^<>()\\[\\].,;:@\"\\s]+)*|\".+\")"
                            "@(?:\\[(?:2[0-4]\\d|25[0-5]|1?\\d{1,2})(?:\\.(?:2[0-4]\\d|25[0-5]|1?\\d{1,2})){3}\\]"
                            "|(?:[a-z0-9-]+\\.)+[a-z]{2,})";

// Letter case is ignored, so a path that spells the folder as LOGS instead of Logs still counts as
// inside it.
bool insideFolder(const QString &file, const CPath &folder)
{
    return CPath(file).isSubPath(folder, Qt::CaseInsensitive);
}

} // namespace

CDialogSendLogFiles::CDialogSendLogFiles(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setupForm();
    createConnections();
}

// The thread works with m_Sender, so it has to be stopped before the dialog's members are
// destroyed.
CDialogSendLogFiles::~CDialogSendLogFiles()
{
    stopWorker();
}

void CDialogSendLogFiles::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("CSendLogfilesDialogClass"));
    resize(600, 545);
    setMinimumSize(600, 450);
    setMaximumHeight(545);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    // Sets the object name and returns the widget with its own type, so creation, naming and
    // assignment fit in one expression.
    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(FormBuilder::dialogHeader(this, "frameHeader", ui.lblSendLogFilesText, "lblSendLogFilesText",
                                                ui.lblSendLogFiles, "lblSendLogFiles",
                                                QStringLiteral(":/images/icons/images/information.png"),
                                                FormBuilder::PictureSide::Left));
    // ui.lblSendLogFilesText is filled in by dialogHeader(), so its font can be read no earlier
    // than here.
    const QFont bold = ui.lblSendLogFilesText->font();

    auto *content = new QWidget(this);
    auto *grid = new QGridLayout(content);
    ui.lblIntrotext = named(new QLabel(content), "lblIntrotext");
    ui.lblIntrotext->setWordWrap(true);
    grid->addWidget(ui.lblIntrotext, 0, 0, 1, 3);
    ui.lblSupportInfo = named(new QLabel(content), "lblSupportInfo");
    ui.lblSupportInfo->setFont(bold);
    grid->addWidget(ui.lblSupportInfo, 1, 0, 1, 3);
    // Caption and value are references to pointers: the lambda creates both labels and stores them
    // in the ui fields passed in. The value spans columns 1 and 2, which the log file row further
    // down uses separately for check box and file name.
    auto valueRow = [&](int row, QLabel *&caption, CElidedLabel *&value, const char *captionName, const char *valueName) {
        caption = named(new QLabel(content), captionName);
        value = named(new CElidedLabel(content), valueName);
        value->setTextInteractionFlags(Qt::TextBrowserInteraction);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1, 1, 2);
    };
    valueRow(2, ui.lblUsername, ui.lblUsernameInfo, "lblUsername", "lblUsernameInfo");
    valueRow(3, ui.lblUserRegistrationEmail, ui.lblRegistrationEmailInfo, "lblUserRegistrationEmail",
             "lblRegistrationEmailInfo");
    valueRow(4, ui.lblOs, ui.lblOsInfo, "lblOs", "lblOsInfo");
    valueRow(5, ui.lblVersion, ui.lblVersionInfo, "lblVersion", "lblVersionInfo");
    ui.lblLog = named(new QLabel(content), "lblLog");
    ui.chkBoxLogFiles = named(new QCheckBox(content), "chkBoxLogFiles");
    ui.lblFileName = named(new QLabel(content), "lblFileName");
    ui.lblFileName->setTextInteractionFlags(Qt::TextBrowserInteraction);
    grid->addWidget(ui.lblLog, 6, 0);
    grid->addWidget(ui.chkBoxLogFiles, 6, 1);
    grid->addWidget(ui.lblFileName, 6, 2);
    grid->setColumnStretch(2, 1);
    layout->addWidget(content);

    ui.tBoxViews = named(new QToolBox(this), "tBoxViews");
    // Both pages are created without a parent; addItem() below hands them to the tool box, which
    // then owns them.
    ui.page1 = named(new QWidget, "page1");
    auto *form = new QGridLayout(ui.page1);
    ui.lblContactPerson = named(new QLabel(ui.page1), "lblContactPerson");
    ui.lnEditContactPerson = named(new QLineEdit(ui.page1), "lnEditContactPerson");
    ui.lblContactEmail = named(new QLabel(ui.page1), "lblContactEmail");
    ui.lnEditContactEmail = named(new QLineEdit(ui.page1), "lnEditContactEmail");
    ui.lblPhone = named(new QLabel(ui.page1), "lblPhone");
    ui.lnEditPhone = named(new QLineEdit(ui.page1), "lnEditPhone");
    ui.lblDescription = named(new QLabel(ui.page1), "lblDescription");
    ui.txtBrowserDescription = named(new QTextBrowser(ui.page1), "txtBrowserDescription");
    // A QTextBrowser is read-only by default and becomes an input field through this call.
    // Refusing rich text makes pasted content arrive as plain text, which suits the later reads
    // through toPlainText().
    ui.txtBrowserDescription->setReadOnly(false);
    ui.txtBrowserDescription->setAcceptRichText(false);
    ui.lblCaption = named(new QLabel(ui.page1), "lblCaption");
    form->addWidget(ui.lblContactPerson, 0, 0);
    form->addWidget(ui.lnEditContactPerson, 0, 1);
    form->addWidget(ui.lblContactEmail, 1, 0);
    form->addWidget(ui.lnEditContactEmail, 1, 1);
    form->addWidget(ui.lblPhone, 2, 0);
    form->addWidget(ui.lnEditPhone, 2, 1);
    form->addWidget(ui.lblDescription, 3, 0, Qt::AlignTop);
    form->addWidget(ui.txtBrowserDescription, 3, 1);
    form->addWidget(ui.lblCaption, 4, 1);
    ui.page2 = named(new QWidget, "page2");
    auto *attachments = new QVBoxLayout(ui.page2);
    ui.tblAttachments = named(new QTableWidget(ui.page2), "tblAttachments");
    ui.tblAttachments->setShowGrid(false);
    ui.tblAttachments->setWordWrap(false);
    ui.pshBtnAttachment = named(new QPushButton(ui.page2), "pshBtnAttachment");
    attachments->addWidget(ui.tblAttachments);
    attachments->addWidget(ui.pshBtnAttachment, 0, Qt::AlignRight);
    ui.tBoxViews->addItem(ui.page1, QString());
    ui.tBoxViews->addItem(ui.page2, QString());
    layout->addWidget(ui.tBoxViews, 1);

    ui.frameProgress = named(new QFrame(this), "frameProgress");
    auto *progress = new QGridLayout(ui.frameProgress);
    ui.lblProgress = named(new QLabel(ui.frameProgress), "lblProgress");
    ui.lblProgressInfo = named(new QLabel(ui.frameProgress), "lblProgressInfo");
    // The label shows file names during packing; as plain text, characters such as < or & in a
    // name appear literally.
    ui.lblProgressInfo->setTextFormat(Qt::PlainText);
    ui.lblProgressInfo->setTextInteractionFlags(Qt::TextBrowserInteraction);
    ui.prgrBarLogfiles = named(new QProgressBar(ui.frameProgress), "prgrBarLogfiles");
    ui.prgrBarLogfiles->setTextVisible(false);
    progress->addWidget(ui.lblProgress, 0, 0);
    progress->addWidget(ui.lblProgressInfo, 0, 1);
    progress->addWidget(ui.prgrBarLogfiles, 1, 0, 1, 2);
    progress->setColumnStretch(1, 1);
    layout->addWidget(ui.frameProgress);

    auto *bottom = named(new QFrame(this), "frameBottom");
    bottom->setFixedHeight(50);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    ui.pshBtnDecline = named(new QPushButton(bottom), "pshBtnDecline");
    ui.pshBtnClose = named(new QPushButton(bottom), "pshBtnClose");
    ui.pshBtnNext = named(new QPushButton(bottom), "pshBtnNext");
    ui.pshBtnSend = named(new QPushButton(bottom), "pshBtnSend");
    for (QPushButton *button : { ui.pshBtnDecline, ui.pshBtnClose, ui.pshBtnNext, ui.pshBtnSend }) {
        // Push buttons in a QDialog are auto-default unless told otherwise. With that off, Enter
        // in a line edit does not click one of these four, so a half-filled form is not sent by
        // accident.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addWidget(bottom);

    setTabOrder(ui.chkBoxLogFiles, ui.lnEditContactPerson);
    setTabOrder(ui.lnEditContactPerson, ui.lnEditContactEmail);
    setTabOrder(ui.lnEditContactEmail, ui.lnEditPhone);
    setTabOrder(ui.lnEditPhone, ui.txtBrowserDescription);
    setTabOrder(ui.txtBrowserDescription, ui.tblAttachments);
    setTabOrder(ui.tblAttachments, ui.pshBtnDecline);
    setTabOrder(ui.pshBtnDecline, ui.pshBtnClose);
    setTabOrder(ui.pshBtnClose, ui.pshBtnNext);
    setTabOrder(ui.pshBtnNext, ui.pshBtnSend);
    retranslateForm();
}

// Can run at a later step too, through changeEvent(). Page texts are set by index, so 0 and 1 must
// match the order of the addItem() calls in setupForm().
void CDialogSendLogFiles::retranslateForm()
{
    setWindowTitle(formText("Support"));
    ui.lblSendLogFilesText->setText(formText("Support Form"));
    ui.lblIntrotext->setText(formText(
        "Please enter a meaningful description. You can review the content of the zip files before sending."));
    ui.lblSupportInfo->setText(formText("Korvalink Client Data:"));
    ui.lblUsername->setText(formText("User Name:"));
    ui.lblUserRegistrationEmail->setText(formText("Registration Email:"));
    ui.lblOs->setText(formText("Operating System:"));
    ui.lblVersion->setText(formText("Korvalink Version:"));
    ui.lblLog->setText(formText("Log File:"));
    ui.tBoxViews->setItemText(0, formText("Contact Data / Error Description"));
    ui.tBoxViews->setItemText(1, formText("Attachments"));
    ui.lblContactPerson->setText(formText("Name*:"));
    ui.lblContactEmail->setText(formText("Email*:"));
    ui.lblPhone->setText(formText("Phone:"));
    ui.lblDescription->setText(formText("Error Description*: "));
    ui.lblCaption->setText(formText(" *Required"));
    ui.pshBtnAttachment->setText(formText("Add Attachment"));
    // After the input step this label carries live status such as the sending message, which a
    // language change must not overwrite.
    if (m_State == eInput)
        ui.lblProgress->setText(formText("File Name:"));
    ui.pshBtnDecline->setText(formText("Cancel"));
    ui.pshBtnClose->setText(formText("Close"));
    ui.pshBtnNext->setText(formText("Next"));
    ui.pshBtnSend->setText(formText("Send"));
}

void CDialogSendLogFiles::createConnections()
{
    // The connect call stands outside the assertion, so the connection is made whatever ZQ_ASSERT
    // does with its argument. The same pattern is kept for the connections below.
    bool connect_result = connect(ui.pshBtnSend, &QPushButton::clicked, this, &CDialogSendLogFiles::onSend);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnNext, &QPushButton::clicked, this, &CDialogSendLogFiles::onProcess);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &CDialogSendLogFiles::onCancel);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnClose, &QPushButton::clicked, this, &CDialogSendLogFiles::onClose);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnAttachment, &QPushButton::clicked, this, &CDialogSendLogFiles::onChooseFile);
    ZQ_ASSERT(connect_result);
    // Qt runs the slots of one signal in the order they were connected.
    // onChangeInputEnabledState() comes first, so for the attachment button and table the
    // setEnabled() calls in onChkBoxLogFilesChanged() have the last word.
    connect_result = connect(ui.chkBoxLogFiles, &QCheckBox::stateChanged, this,
                             &CDialogSendLogFiles::onChangeInputEnabledState);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.chkBoxLogFiles, &QCheckBox::stateChanged, this,
                             &CDialogSendLogFiles::onChkBoxLogFilesChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lblFileName, &QLabel::linkActivated, this, &CDialogSendLogFiles::onLinkActivated);
    ZQ_ASSERT(connect_result);
    // textChanged also fires when code changes the text, unlike the textEdited signal used for the
    // two line edits below. Clearing those in initDialog() therefore triggers no validation.
    connect_result = connect(ui.txtBrowserDescription, &QTextBrowser::textChanged, this,
                             &CDialogSendLogFiles::onDescriptionTextEdited);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditContactEmail, &QLineEdit::textEdited, this, &CDialogSendLogFiles::onEMailChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditContactPerson, &QLineEdit::textEdited, this,
                             &CDialogSendLogFiles::onPersonChanged);
    ZQ_ASSERT(connect_result);

    m_EmailValidator = new QRegExpValidator(QRegExp(QLatin1String(EmailPattern), Qt::CaseInsensitive), this);
    ui.lnEditContactEmail->setValidator(m_EmailValidator);

    // These connections keep Qt's automatic type: the thread the receiver lives in at the time of
    // the emit decides between a direct and a queued call. Slots of this dialog thus run in its
    // own thread and may touch widgets even when the sender emits from another one.
    CZQLogFilesSender *sender = &m_Sender;
    connect_result = connect(sender, &CZQLogFilesSender::doRequestFinished, this, &CDialogSendLogFiles::onRequestFinished);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::uploadProgress, this, &CDialogSendLogFiles::onUploadProgress);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::zipStarted, this, &CDialogSendLogFiles::onZipStarted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::zipFinished, this, &CDialogSendLogFiles::onZipFinished);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::zipProgress, this, &CDialogSendLogFiles::onZipProgress);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::zipError, this, &CDialogSendLogFiles::onZipError);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::started, this, &CDialogSendLogFiles::onStarted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::finished, this, &CDialogSendLogFiles::onFinished);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::aborted, this, &CDialogSendLogFiles::onAborted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::preparing, this, &CDialogSendLogFiles::onPreparingLogFiles);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::sending, this, &CDialogSendLogFiles::onSendingLogFiles);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sender, &CZQLogFilesSender::sendLogsFailed, this, &CDialogSendLogFiles::onSendingLogsFailed);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CDialogSendLogFiles::processLogs, sender, &CZQLogFilesSender::onProcess);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CDialogSendLogFiles::sendLogs, sender, &CZQLogFilesSender::onSend);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CDialogSendLogFiles::abort, sender, &CZQLogFilesSender::onAbort);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_Thread, &CBasicThread::threadStarted, sender, &CZQLogFilesSender::onStart);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_Thread, &CBasicThread::threadFinished, sender, &CZQLogFilesSender::onFinished);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_Thread, &CBasicThread::threadTerminated, sender, &CZQLogFilesSender::onAbort);
    ZQ_ASSERT(connect_result);

    QTableWidget *table = ui.tblAttachments;
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setFocusPolicy(Qt::NoFocus);
    // The two columns have to exist before their widths and the resize mode of column 0 can be
    // set.
    table->setColumnCount(2);
    table->setRowCount(0);
    // Column 1 fits the delete text plus 20 pixels, column 0 gets the rest but at least 50. With a
    // table 400 wide and a text of 40, the widths are 60 and 320; at 100 wide the remainder of 20
    // is raised to 50. Stretch mode then lets column 0 follow the table's width.
    const int deleteWidth = QFontMetrics(table->font()).horizontalAdvance(getDeleteItem()->text()) + 20;
    table->setColumnWidth(1, deleteWidth);
    table->setColumnWidth(0, qMax(50, table->width() - deleteWidth - 20));
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    connect_result = connect(table, &QTableWidget::cellClicked, this, &CDialogSendLogFiles::onCellClicked);
    ZQ_ASSERT(connect_result);
    connect_result = connect(table, &QTableWidget::cellDoubleClicked, this, &CDialogSendLogFiles::onCellDoubleClicked);
    ZQ_ASSERT(connect_result);
    ui.pshBtnAttachment->setEnabled(ui.chkBoxLogFiles->isChecked());
    table->setEnabled(ui.chkBoxLogFiles->isChecked());
}

// initDialog() must come first because setClientData() shows the archive name it creates. The
// thread start is queued and so waits for the event loop that the modal run provides.
int CDialogSendLogFiles::execDialog()
{
    initDialog();
    setClientData();
    const bool queued = QMetaObject::invokeMethod(this, &CDialogSendLogFiles::onStartThread, Qt::QueuedConnection);
    ZQ_ASSERT(queued);
    return CModalSeam::exec(*this);
}

void CDialogSendLogFiles::initDialog()
{
    // Set before the widgets are touched: checking the box further down can call
    // onChangeInputEnabledState(), which reads m_State.
    m_State = eInput;
    m_Attachments.clear();
    ui.frameProgress->hide();
    ui.prgrBarLogfiles->setRange(0, 100);
    ui.prgrBarLogfiles->setValue(0);
    ui.lblProgressInfo->clear();
    ui.lnEditContactEmail->clear();
    ui.lnEditContactPerson->clear();
    ui.lnEditPhone->clear();
    ui.lblFileName->clear();
    ui.txtBrowserDescription->clear();
    ui.txtBrowserDescription->setReadOnly(false);
    ui.chkBoxLogFiles->setChecked(true);
    // The required fields have just been emptied, so they start out marked as invalid.
    for (QWidget *field : { static_cast<QWidget *>(ui.lnEditContactEmail), static_cast<QWidget *>(ui.lnEditContactPerson),
                            static_cast<QWidget *>(ui.txtBrowserDescription) })
        markField(field, false);
    // The numbers decide the places: %1 is the time and %2 the product prefix, although the prefix
    // comes first in the name. A start at 14:05:09 gives a name that begins with korvalink-logs_
    // and ends in 140509.zip.
    m_ZipFileName = QStringLiteral("%2-logs_%1.zip")
                        .arg(CClock::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                             QStringLiteral("korvalink"));
    // setChecked() emits nothing if the box was checked already, as on a second run of the same
    // dialog, so the widgets are brought in line explicitly.
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
    ui.tblAttachments->setRowCount(0);
    ui.tBoxViews->setCurrentIndex(0);
}

// Called from execDialog() and again from showEvent(). Without a registration server object, user
// name and email stay empty.
void CDialogSendLogFiles::setClientData()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    ui.lblUsernameInfo->setText(regServer ? regServer->getUserName() : QString());
    ui.lblRegistrationEmailInfo->setText(regServer ? regServer->getCurrentUserEmail() : QString());
    ui.lblOsInfo->setText(CSettings::getWindowsVersion());
    ui.lblVersionInfo->setText(CClientVersion().toString());
    // onChangeInputEnabledState() turns this label into a rich text link while preparing; a new
    // run has to go back to plain text.
    ui.lblFileName->setTextFormat(Qt::PlainText);
    ui.lblFileName->setText(m_ZipFileName);
}

// Fills the sender before its thread is started, so these values are in place when the
// threadStarted signal reaches onStart(). The contact data follow later, in onProcess() or
// onSend().
void CDialogSendLogFiles::onStartThread()
{
    m_Sender.reset();
    QStringList urls;
    // Spaces for which no address is available are left out. The password is stripped from an
    // address before it is added, in keeping with the note shown by onWarningMessage().
    for (quint32 id : sSpaceManager()->getSpaceIDs()) {
        CTransferUrl url;
        if (sSpaceManager()->getSpaceURL(id, url))
            urls << url.toString(QUrl::RemovePassword);
    }
    m_Sender.setSpaceUrls(urls);
    m_Sender.setLanguage(CTranslations::instance()->getLanguage());
    m_Sender.setLastVersion(CClientVersion::readFromFile().toShortString());
    ICoreRegServer *regServer = ICoreRegServer::current();
    m_Sender.setDeviceName(regServer ? regServer->getDeviceName() : QString());
    setSenderFlags();
    // The full values from their sources, never the labels' shortened texts.
    m_Sender.setOperatingSystem(CSettings::getWindowsVersion());
    m_Sender.setUserName(regServer ? regServer->getUserName() : QString());
    m_Sender.setVersion(CClientVersion().toString());
    m_Sender.setRegistrationEmail(regServer ? regServer->getCurrentUserEmail() : QString());
    m_Sender.setZipFileName(m_ZipFileName);
    // The thread may still be running from an earlier execDialog(), because onWarningMessage()
    // leaves through reject() without stopWorker(). In that case the sender just receives the new
    // values.
    if (!m_Thread.isRunning())
        m_Thread.startThread(&m_Sender, QThread::InheritPriority);
}

// The check box can change after the thread start, so onProcess() and onSend() pass its state
// again.
void CDialogSendLogFiles::setSenderFlags()
{
    m_Sender.setUsb(sSettings()->isPortableInstallation());
    m_Sender.setIncludeLogs(ui.chkBoxLogFiles->isChecked());
}

void CDialogSendLogFiles::onStopThread()
{
    m_Thread.terminateThread(1000);
}

// Called on cancel, on close, from closeEvent() and from the destructor, so it has to cope with
// repeated calls. The aborts are requested before terminateThread(), and abortUpload() is left out
// when the thread is not running.
void CDialogSendLogFiles::stopWorker()
{
    m_Sender.abortZip();
    if (m_Thread.isRunning())
        m_Sender.abortUpload();
    m_Thread.terminateThread(1000);
    // The table holds clones, so the prototype belongs to the dialog and is freed here. Resetting
    // the pointer makes a second delete harmless and lets getDeleteItem() build a new one.
    QMutexLocker locker(&m_ItemMutex);
    delete m_DeleteItem;
    m_DeleteItem = nullptr;
}

bool CDialogSendLogFiles::validateInput() const
{
    return isValidPerson() && isValidEmail() && isValidDescription();
}

// A name of blanks alone is refused, and so is one that contains the sender's Boundary text. The
// email and the description follow the same two rules.
bool CDialogSendLogFiles::isValidPerson() const
{
    return !ui.lnEditContactPerson->text().trimmed().isEmpty()
        && !ui.lnEditContactPerson->text().contains(QString::fromLatin1(CZQLogFilesSender::Boundary));
}

// The untrimmed text is checked, so a blank before or after a plain address makes it invalid;
// onSend() can therefore pass the address on as it stands. Without a validator nothing is valid.
// The local variables exist because validate() takes both arguments by non-const reference.
bool CDialogSendLogFiles::isValidEmail() const
{
    QString text = ui.lnEditContactEmail->text();
    if (text.trimmed().isEmpty() || !m_EmailValidator)
        return false;
    int position = 0;
    return m_EmailValidator->validate(text, position) == QValidator::Acceptable
        && !text.contains(QString::fromLatin1(CZQLogFilesSender::Boundary));
}

bool CDialogSendLogFiles::isValidDescription() const
{
    const QString text = ui.txtBrowserDescription->toPlainText();
    return !text.trimmed().isEmpty() && !text.contains(QString::fromLatin1(CZQLogFilesSender::Boundary));
}

// An empty style sheet takes the marking away again.
void CDialogSendLogFiles::markField(QWidget *field, bool valid)
{
    CGuiHelper::setObjectStyleSheet(field, valid ? QString() : InvalidInputStyle);
}

// The marking concerns just the edited field, while the buttons depend on the three required
// fields together. Both buttons are set although the input step shows one of them; the other is
// then right if the check box swaps them.
void CDialogSendLogFiles::validateAfterEdit(QWidget *field, bool fieldValid)
{
    markField(field, fieldValid);
    const bool valid = validateInput();
    ui.pshBtnSend->setEnabled(valid);
    ui.pshBtnNext->setEnabled(valid);
}

void CDialogSendLogFiles::onDescriptionTextEdited()
{
    validateAfterEdit(ui.txtBrowserDescription, isValidDescription());
}

void CDialogSendLogFiles::onEMailChanged(const QString &)
{
    validateAfterEdit(ui.lnEditContactEmail, isValidEmail());
}

void CDialogSendLogFiles::onPersonChanged(const QString &)
{
    validateAfterEdit(ui.lnEditContactPerson, isValidPerson());
}

// The single place that maps m_State and the check box to the form. It changes no state itself, so
// callers set m_State first if the new step is to show. A call that repeats the current state does
// no harm.
void CDialogSendLogFiles::onChangeInputEnabledState(int checkState)
{
    const bool input = m_State == eInput;
    const bool checked = checkState == Qt::Checked;
    ui.frameProgress->setVisible(!input);
    for (QWidget *field : { static_cast<QWidget *>(ui.lnEditContactPerson), static_cast<QWidget *>(ui.lnEditContactEmail),
                            static_cast<QWidget *>(ui.lnEditPhone), static_cast<QWidget *>(ui.txtBrowserDescription) })
        field->setEnabled(input);
    // Once the archive is ready the box can still be changed, and onSend() reads it once more.
    ui.chkBoxLogFiles->setEnabled(input || m_State == ePrepared);
    ui.pshBtnDecline->setVisible(true);
    ui.pshBtnDecline->setEnabled(true);
    const bool attachments = input && checked;
    ui.pshBtnAttachment->setEnabled(attachments);
    ui.tblAttachments->setEnabled(attachments);
    switch (m_State) {
    // With logs the way leads over Next, which builds the archive first; without logs there is
    // nothing to pack, so Send takes its place at once.
    case eInput:
        ui.pshBtnSend->setVisible(!checked);
        ui.pshBtnSend->setEnabled(validateInput());
        ui.pshBtnNext->setVisible(checked);
        ui.pshBtnNext->setEnabled(validateInput());
        ui.pshBtnClose->setVisible(false);
        // Attachments travel with the logs. List and table are emptied together, because
        // onCellClicked() expects a path in the table to be in the list too.
        if (!checked) {
            ui.tblAttachments->setRowCount(0);
            m_Attachments.clear();
        }
        return;
    // Send is visible in both steps but stays disabled until onZipFinished() has set ePrepared.
    case ePreparing:
    case ePrepared:
        ui.pshBtnSend->setVisible(true);
        ui.pshBtnSend->setEnabled(m_State == ePrepared);
        ui.pshBtnNext->setVisible(false);
        ui.pshBtnClose->setVisible(false);
        if (m_State == ePreparing) {
            // The link needs rich text, so the name is escaped before it is inserted. arg()
            // replaces both occurrences of %1, the target and the visible text.
            ui.lblFileName->setTextFormat(Qt::RichText);
            const QString name = m_ZipFileName.toHtmlEscaped();
            ui.lblFileName->setText(
                QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%1</span></a>")
                    .arg(name));
            ui.lblFileName->setToolTip(tr("Show logs in file system"));
        }
        break;
    // Close replaces Send and Next but begins disabled; onRequestFinished() enables it after a
    // successful request. Cancel remains usable throughout.
    case eSending:
    case eSent:
    case eFailed:
        ui.pshBtnSend->setVisible(false);
        ui.pshBtnNext->setVisible(false);
        ui.pshBtnClose->setVisible(true);
        ui.pshBtnClose->setEnabled(false);
        break;
    }
    ui.tblAttachments->clearSelection();
}

// Clears the attachments in whatever step the box is unchecked, whereas the matching code in
// onChangeInputEnabledState() is limited to the input step.
void CDialogSendLogFiles::onChkBoxLogFilesChanged(int state)
{
    if (state == Qt::Unchecked) {
        ui.tblAttachments->setRowCount(0);
        m_Attachments.clear();
    }
    ui.pshBtnAttachment->setEnabled(state == Qt::Checked);
    ui.tblAttachments->setEnabled(state == Qt::Checked);
}

// Step from input to preparing. The fields are locked first, so the texts handed over are the ones
// that enabled Next. The emit comes last because the sender's slot may start as soon as it is
// made.
void CDialogSendLogFiles::onProcess()
{
    m_State = ePreparing;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
    m_Sender.setContactPerson(ui.lnEditContactPerson->text());
    m_Sender.setContactEmail(ui.lnEditContactEmail->text());
    m_Sender.setContactTel(ui.lnEditPhone->text());
    m_Sender.setDescription(ui.txtBrowserDescription->toPlainText());
    m_Sender.setIncludeLogs(ui.chkBoxLogFiles->isChecked());
    // Attachments are passed in this step alone; onSend() does not repeat them. When Send is used
    // without logs, the list has already been emptied.
    m_Sender.setAttachments(m_Attachments);
    emit processLogs();
}

// Reached from the input step when logs are excluded, otherwise from ePrepared. The contact data
// are therefore set here again, this time with name, phone and description trimmed.
void CDialogSendLogFiles::onSend()
{
    m_State = eSending;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
    m_Sender.setContactPerson(ui.lnEditContactPerson->text().trimmed());
    m_Sender.setContactEmail(ui.lnEditContactEmail->text());
    m_Sender.setContactTel(ui.lnEditPhone->text().trimmed());
    m_Sender.setDescription(ui.txtBrowserDescription->toPlainText().trimmed());
    m_Sender.setIncludeLogs(ui.chkBoxLogFiles->isChecked());
    emit sendLogs();
}

// The thread is stopped before the dialog ends. onClose() does the same but reports acceptance, so
// the caller of execDialog() can tell the two apart.
void CDialogSendLogFiles::onCancel()
{
    stopWorker();
    reject();
}

void CDialogSendLogFiles::onClose()
{
    stopWorker();
    accept();
}

// Starts in the pictures folder, or in the home folder if the system names none. A cancelled file
// dialog yields an empty list, which addAttachments() ignores.
void CDialogSendLogFiles::onChooseFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Please select an attachment"), QDir::toNativeSeparators(folder),
        tr("Images (*.png *.gif *.jpg);;Textfiles (*.txt *.rtf);;Archives (*.zip)"));
    addAttachments(files);
}

// m_Attachments keeps the order in which files were added, while the table is sorted. Row numbers
// and list positions therefore need not agree, and entries are matched by path.
void CDialogSendLogFiles::addAttachments(const QStringList &files)
{
    if (files.isEmpty())
        return;
    QTableWidget *table = ui.tblAttachments;
    // With sorting active, setting the first cell could move the new row at once, and the delete
    // cell would then land in a different row.
    table->setSortingEnabled(false);
    const CPath logs = sSettings()->getLogsPath();
    const CPath sendFolder = sSettings()->getLogsForSendPath();
    for (const QString &file : files) {
        // Files from the log folder and from the folder that holds the archives to be sent are
        // skipped without a message.
        if (insideFolder(file, logs) || insideFolder(file, sendFolder))
            continue;
        const bool listed = std::any_of(m_Attachments.cbegin(), m_Attachments.cend(), [&](const CPath &path) {
            return path.toString().compare(CPath(file).toString(), Qt::CaseInsensitive) == 0;
        });
        if (listed)
            continue;
        m_Attachments.append(CPath(file));
        const QString shown = QDir::toNativeSeparators(CPath(file).toString());
        auto *item = new QTableWidgetItem(sAppIcons()->getFileIcon(CPath(file).getName(), 0), shown);
        item->setToolTip(shown);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, item);
        // The table takes ownership of its items and an item can sit in one cell only, so the row
        // gets a clone of the prototype.
        table->setItem(row, 1, getDeleteItem()->clone());
    }
    table->setSortingEnabled(true);
    table->scrollToBottom();
}

// Creates the prototype on first use, which is already in createConnections() to measure its
// width. Its text is translated at that moment and is kept until stopWorker() deletes the item.
// The mutex covers both creation and deletion.
QTableWidgetItem *CDialogSendLogFiles::getDeleteItem()
{
    QMutexLocker locker(&m_ItemMutex);
    if (!m_DeleteItem) {
        m_DeleteItem = new QTableWidgetItem(tr("Delete"));
        QFont font = m_DeleteItem->font();
        font.setUnderline(true);
        m_DeleteItem->setFont(font);
        m_DeleteItem->setForeground(QColor(0, 0, 255));
        m_DeleteItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_DeleteItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_DeleteItem->setToolTip(tr("Remove attachment"));
    }
    return m_DeleteItem;
}

// Reacts to the delete column alone. The path is read before removeRow(), which destroys the item
// holding it.
void CDialogSendLogFiles::onCellClicked(int row, int column)
{
    if (column != 1)
        return;
    QTableWidgetItem *pathItem = ui.tblAttachments->item(row, 0);
    if (pathItem) {
        // Undoes the native separators used for display, so the text compares equal to the stored
        // path. Stopping at the first match is enough because addAttachments() admits no
        // duplicates.
        const QString path = CPath(QDir::fromNativeSeparators(pathItem->text())).toString();
        for (int i = 0; i < m_Attachments.size(); ++i) {
            if (m_Attachments.at(i).toString().compare(path, Qt::CaseInsensitive) == 0) {
                m_Attachments.removeAt(i);
                break;
            }
        }
    }
    ui.tblAttachments->removeRow(row);
    ui.tblAttachments->scrollToBottom();
}

// A double click on the path opens the file; in the delete column it is ignored.
void CDialogSendLogFiles::onCellDoubleClicked(int row, int column)
{
    if (column != 0)
        return;
    QTableWidgetItem *pathItem = ui.tblAttachments->item(row, 0);
    if (!pathItem)
        return;
    CFileBrowser browser;
    browser.openFile(CPath(QDir::fromNativeSeparators(pathItem->text())), false, CFileBrowser::SM_ShowNormal);
}

// The archive is copied to the desktop, where the user asked to see it.
void CDialogSendLogFiles::onLinkActivated(const QString &link)
{
    // The link text is used for the trace only; the archive is located through m_ZipFileName.
    ZQ_TRACE << "archive link" << link;
    const CPath archive = sSettings()->getLogsForSendPath().childPath(m_ZipFileName);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    CFileBrowser browser;
    // Without a desktop folder there is no place for a copy, so the archive is shown where it
    // lies.
    if (desktop.isEmpty()) {
        browser.showInFileSystem(archive, CFileBrowser::SM_ShowNormal);
        return;
    }
    // The link already appears when preparing begins, so a click can come before the archive
    // exists; it then has no effect.
    if (!QFile::exists(archive.toString()))
        return;
    QDir().mkpath(desktop);
    const CPath copy = CPath::fromLocalPath(desktop).childPath(m_ZipFileName);
    // If the copy fails, the user still gets to see the original archive.
    if (CFile::copy(archive, copy))
        browser.showInFileSystem(copy, CFileBrowser::SM_ShowNormal);
    else
        browser.showInFileSystem(archive, CFileBrowser::SM_ShowNormal);
}

// Declining the note ends the form before anything was sent, as the upload starts with Send.
void CDialogSendLogFiles::onWarningMessage()
{
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Information, this, tr("Support Form"),
        tr("Note: The logfiles only contain folder names, file names and Server URLs. No passwords or file data will "
           "be sent or enclosed."),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        reject();
}

void CDialogSendLogFiles::onZipStarted()
{
    ui.lblProgress->setText(tr("start compressing ..."));
    ui.lblProgressInfo->clear();
}

// The bar counts in the sender's units: a total of 40 with 10 done fills a quarter. A total of 0
// sets the range 0 to 0, which Qt shows as a busy indicator. onUploadProgress() later returns to a
// range of 100.
void CDialogSendLogFiles::onZipProgress(quint32 total, quint32 actual, qint64 bytes, const QString &fileName)
{
    Q_UNUSED(bytes)
    ui.prgrBarLogfiles->setRange(0, int(total));
    ui.prgrBarLogfiles->setValue(int(actual));
    ui.lblProgressInfo->setText(fileName);
}

void CDialogSendLogFiles::onZipFinished()
{
    ui.lblProgress->setText(tr("finished."));
    ui.lblProgressInfo->clear();
    // The state must change before the call below, which enables Send for ePrepared.
    m_State = ePrepared;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
}

// Shows the bare error number next to the message and moves to eFailed, which hides Send, so a
// failed archive cannot be sent.
void CDialogSendLogFiles::onZipError(quint32 errorCode)
{
    ui.lblProgress->setText(tr("error compressing ..."));
    ui.lblProgressInfo->setText(QString::number(errorCode));
    m_State = eFailed;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
}

void CDialogSendLogFiles::onPreparingLogFiles()
{
    ui.frameProgress->show();
}

void CDialogSendLogFiles::onSendingLogFiles()
{
    ui.lblProgress->setText(tr("sending ..."));
    ui.lblProgressInfo->clear();
    ui.frameProgress->show();
}

// Also ends in eFailed; there is no way back to the input step except through a new execDialog().
void CDialogSendLogFiles::onSendingLogsFailed()
{
    ui.lblProgress->setText(tr("error while sending ..."));
    ui.lblProgressInfo->clear();
    m_State = eFailed;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
}

// Turns bytes into a rounded percentage: 512 of 2048 gives 25, 1 of 3 gives 33. The division is
// done in double because integer division would yield 0 until the very end. The range is set again
// since packing may have left another one.
void CDialogSendLogFiles::onUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    ui.prgrBarLogfiles->setRange(0, 100);
    // A report without a total shows no progress.
    ui.prgrBarLogfiles->setValue(bytesTotal > 0 ? int(std::round(double(bytesSent) / double(bytesTotal) * 100.0)) : 0);
}

void CDialogSendLogFiles::onRequestFinished(bool error, const CHTTPImpl::CStatus &status)
{
    ui.lblProgressInfo->clear();
    // m_State still has its old value here. That does not affect the buttons, as eSending, eSent
    // and eFailed share one branch. The call disables Close, so enabling it for a success has to
    // come afterwards.
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
    if (error) {
        ui.lblProgress->setText(status.errorText);
        m_State = eFailed;
        ZQ_WARNING << "support request failed:" << status;
        return;
    }
    ui.lblProgress->setText(tr("sending successful."));
    ui.pshBtnClose->setEnabled(true);
    m_State = eSent;
}

void CDialogSendLogFiles::onStarted()
{
}

void CDialogSendLogFiles::onAborted()
{
    m_State = eFailed;
    onChangeInputEnabledState(ui.chkBoxLogFiles->checkState());
}

void CDialogSendLogFiles::onFinished()
{
}

// The base class handler, which would go through reject(), is not called; the thread is therefore
// stopped here and the event accepted directly.
void CDialogSendLogFiles::closeEvent(QCloseEvent *event)
{
    stopWorker();
    event->accept();
}

// The note is queued because its message box blocks until answered and would otherwise hold up the
// show event. The thread start was queued earlier by execDialog(), so it is delivered before the
// note appears.
void CDialogSendLogFiles::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui.txtBrowserDescription->setFocus();
    setClientData();
    const bool queued = QMetaObject::invokeMethod(this, &CDialogSendLogFiles::onWarningMessage, Qt::QueuedConnection);
    ZQ_ASSERT(queued);
}

// Renews the texts from retranslateForm(); status messages and table entries keep the language
// they were created in.
void CDialogSendLogFiles::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}

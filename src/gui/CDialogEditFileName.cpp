/*
 * Lets the user type a name for a folder, file or Space and checks it while it is typed. The
 * constructor builds the form and sets its wording by mode; execDialog then installs a validator
 * for the given location, works out a proposal and runs the dialog. From there each text change
 * goes through validateInput, which sets the confirming button and the error banner. m_Name
 * carries the proposal first and the typed text once onAccept has run, while m_OriginalName keeps
 * the name the caller passed.
 */
#include "gui/CDialogEditFileName.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZQ2DataModules/CAppIcons.h"
#include "gui/CFileNameValidator.h"
#include "gui/CFileRenameValidator.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "threading/logging/CLogStream.h"

namespace {

// Name rules, length, filter, existence on disk and in the database.
constexpr int EditChecks = 0x57;

} // namespace

CDialogEditFileName::CDialogEditFileName(int mode, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Mode(mode)
{
    setupForm();
    bool connectionResult = connect(ui.pshButtonOk, &QPushButton::clicked, this, &CDialogEditFileName::onAccept);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshButtonDecline, &QPushButton::clicked, this, &QDialog::reject);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.lnEditFileName, &QLineEdit::textChanged, this, &CDialogEditFileName::validateInput);
    ZQ_ASSERT(connectionResult);
    // A keystroke the validator refuses (the path would grow too long) is
    // dropped: the message says why typing stopped.
    connectionResult = connect(ui.lnEditFileName, &QLineEdit::inputRejected, this, [this] {
        // The field has no validator until execDialog installs one, hence the null test. A refused
        // keystroke leaves the text as it was, so validateInput cannot be relied on to show the
        // reason.
        if (const auto *val = qobject_cast<const CFileNameValidator *>(ui.lnEditFileName->validator()))
            showMessage(val->getLastErrorText());
    });
    ZQ_ASSERT(connectionResult);

    // The banner gets its widgets before anything can send it a message.
    m_MessageFrame.setWidgets(ui.frameErrors, ui.lblEditFileNameErrors);
    m_MessageFrame.clearMessage();

    // Replaces the general title and button text from setupForm. The headline below copies the
    // window title, so it has to be set after this call.
    applyMode();
    ui.lblIcon->setScaledContents(true);
    ui.pshButtonDecline->setText(tr("Cancel"));
    // Enter in the field then acts like a click on this button, and does nothing while
    // validateInput keeps it disabled.
    ui.pshButtonOk->setDefault(true);
    ui.pshButtonOk->setAutoDefault(true);
    ui.lblHeadlineText->setText(windowTitle());
}

void CDialogEditFileName::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogEditFileName"));
    resize(302, 205);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lblHeadlineText, "lblHeadlineText", ui.lblIcon,
                                               "lblIcon", QStringLiteral(":/images/icons/images/text_write.png"));
    layout->addWidget(ui.frameHeader);

    ui.frame = new QFrame(this);
    ui.frame->setObjectName(QStringLiteral("frame"));
    auto *field = new QVBoxLayout(ui.frame);
    field->setContentsMargins(12, 12, 12, 6);
    ui.lnEditFileName = new QLineEdit(ui.frame);
    ui.lnEditFileName->setObjectName(QStringLiteral("lnEditFileName"));
    field->addWidget(ui.lnEditFileName);

    ui.frameErrors = new QFrame(ui.frame);
    ui.frameErrors->setObjectName(QStringLiteral("frameErrors"));
    // The style rules select by object name, so renaming the frame means changing them too.
    ui.frameErrors->setStyleSheet(QStringLiteral(
        "#frameErrors{background-color: rgba(167,38,47 /*alpha*/); border-radius: 3px;}\n"
        "#frameErrors QLabel{color: #FFFFFF;}"));
    auto *errors = new QVBoxLayout(ui.frameErrors);
    errors->setContentsMargins(6, 4, 6, 4);
    ui.lblEditFileNameErrors = new QLabel(ui.frameErrors);
    ui.lblEditFileNameErrors->setObjectName(QStringLiteral("lblEditFileNameErrors"));
    // Plain text keeps characters such as < in a message from being read as markup.
    ui.lblEditFileNameErrors->setTextFormat(Qt::PlainText);
    ui.lblEditFileNameErrors->setWordWrap(true);
    ui.lblEditFileNameErrors->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    errors->addWidget(ui.lblEditFileNameErrors);
    field->addWidget(ui.frameErrors);
    field->addStretch(1);
    layout->addWidget(ui.frame, 1);

    ui.bottom = new QFrame(this);
    ui.bottom->setObjectName(QStringLiteral("bottom"));
    ui.bottom->setFixedHeight(50);
    ui.bottom->setStyleSheet(QStringLiteral(
        "#bottom{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E4E8EE, stop:1 #D0D6DE);}"));
    auto *buttons = new QHBoxLayout(ui.bottom);
    buttons->addStretch(1);
    ui.pshButtonDecline = new QPushButton(ui.bottom);
    ui.pshButtonDecline->setObjectName(QStringLiteral("pshButtonDecline"));
    ui.pshButtonOk = new QPushButton(ui.bottom);
    ui.pshButtonOk->setObjectName(QStringLiteral("pshButtonOk"));
    buttons->addWidget(ui.pshButtonDecline);
    buttons->addWidget(ui.pshButtonOk);
    layout->addWidget(ui.bottom);

    ui.lblHeadlineText->setText(QCoreApplication::translate("DialogEditFileName", "Rename"));
    ui.pshButtonOk->setText(QCoreApplication::translate("DialogEditFileName", "Rename"));
    ui.pshButtonDecline->setText(QCoreApplication::translate("DialogEditFileName", "Cancel"));
    retranslateForm();
}

void CDialogEditFileName::retranslateForm()
{
    setWindowTitle(QCoreApplication::translate("DialogEditFileName", "Information"));
    ui.lblIcon->setText(QString());
    ui.lblEditFileNameErrors->setText(QString());
}

void CDialogEditFileName::applyMode()
{
    QString title;
    int icon = 51;
    switch (m_Mode) {
    case eCreateFolder:
        title = tr("Create New Folder");
        icon = 92;
        break;
    case eRenameFolder:
        title = tr("Rename Folder");
        icon = 93;
        break;
    case eRenameSpace:
        title = tr("Rename Space", "SPACEFOLDER");
        icon = 224;
        break;
    // Covers eRenameFile and serves as the fallback, since the mode arrives as a plain int.
    default:
        title = tr("Rename File");
        icon = 51;
        break;
    }
    setWindowTitle(title);
    ui.pshButtonOk->setText(m_Mode == eCreateFolder ? tr("Create") : tr("Rename"));
    ui.lblIcon->setPixmap(sAppIcons()->getPixmap(icon));
}

// The order matters: the validator needs its path, original name and Space before makeUniqueName
// queries it, and the proposal must be final before it goes into the field.
int CDialogEditFileName::execDialog(quint32 spaceID, const CPath &parentPath, const QString &name, bool inTrash,
                                    bool modal)
{
    setModal(modal);
    m_OriginalName = name;
    m_Name = name;
    // m_OriginalName stays empty here, so the proposed "New Folder" counts as a change and can be
    // confirmed without typing.
    if (m_Mode == eCreateFolder && m_Name.isEmpty())
        m_Name = tr("New Folder");

    const bool isDirectory = m_Mode != eRenameFile;
    // QLineEdit does not take ownership of a validator; the dialog is its parent and frees it.
    // Each call installs a new one, as the location may differ.
    CFileNameValidator *validator = m_Mode == eCreateFolder
        ? new CFileNameValidator(isDirectory, EditChecks, this)
        : new CFileRenameValidator(isDirectory, EditChecks, this);
    validator->setParentPath(parentPath, inTrash);
    // This is the name before numbering, so the validator compares against "New Folder" even if
    // "New Folder (2)" ends up in the field.
    validator->setOriginalName(m_Name);
    validator->setSpaceID(spaceID);
    ui.lnEditFileName->setValidator(validator);

    // A Space name is proposed exactly as passed, without a number.
    if (m_Mode != eRenameSpace)
        makeUniqueName();

    ui.lnEditFileName->setText(m_Name);
    // setText runs validateInput only when the text changes.
    validateInput(ui.lnEditFileName->text());
    ui.lnEditFileName->selectAll();
    return CModalSeam::exec(*this);
}

// Tries the name itself, then the name with (2), (3) and so on, until the validator accepts one.
// Needs the validator already set on the field.
void CDialogEditFileName::makeUniqueName()
{
    const auto *val = qobject_cast<const CFileNameValidator *>(ui.lnEditFileName->validator());
    ZQ_ASSERT(val);
    if (!val)
        return;
    const QFileInfo nameInfo(m_Name);
    // For files the number goes before everything after the first dot: "data.tar.gz" becomes "data
    // (2).tar.gz". A folder "v1.2" becomes "v1.2 (2)", since its dot starts no suffix, and a file
    // without a suffix is treated likewise.
    const bool numberBeforeSuffix = m_Mode == eRenameFile && !nameInfo.completeSuffix().isEmpty();
    QString candidate = m_Name;
    int counter = 2;
    int pos = 0;
    while (val->validate(candidate, pos) != QValidator::Acceptable) {
        // Only a name that is already taken can be cured by a number. Any other error ends the
        // loop, which would otherwise not stop, and leaves the last candidate for the user to
        // correct.
        const CFileNameValidator::Error error = val->getError();
        if (error != CFileNameValidator::DirExistsInFS && error != CFileNameValidator::FileExistsInFS
            && error != CFileNameValidator::DirExistsInDB && error != CFileNameValidator::FileExistsInDB)
            break;
        // Built from the original name each time, which gives "Docs (2)", then "Docs (3)", and not
        // "Docs (2) (3)".
        candidate = numberBeforeSuffix
            ? QStringLiteral("%1 (%2).%3").arg(nameInfo.baseName()).arg(counter).arg(nameInfo.completeSuffix())
            : QStringLiteral("%1 (%2)").arg(m_Name).arg(counter);
        ++counter;
    }
    m_Name = candidate;
}

// The only place where typed text reaches m_Name, so getName returns the proposal after a cancel.
void CDialogEditFileName::onAccept()
{
    m_Name = ui.lnEditFileName->text();
    accept();
}

void CDialogEditFileName::validateInput(const QString &text)
{
    // hasAcceptableInput runs the validator on the current text, so the error read below belongs
    // to this text and not to an earlier one.
    const bool acceptable = ui.lnEditFileName->hasAcceptableInput();
    // Compares with the name the caller passed, not with the proposal: opened with "a.txt", the
    // button stays off for "a.txt" but is on for an acceptable "a (2).txt".
    ui.pshButtonOk->setEnabled(acceptable && text != m_OriginalName);
    QString message;
    if (!acceptable) {
        const auto *val = qobject_cast<const CFileNameValidator *>(ui.lnEditFileName->validator());
        ZQ_ASSERT(val);
        if (!val)
            return;
        if (val->getError() != CFileNameValidator::None)
            message = val->getLastErrorText();
    }
    // An acceptable text passes an empty message, which replaces the previous error.
    showMessage(message);
}

void CDialogEditFileName::showMessage(const QString &message)
{
    m_MessageFrame.setMessage(message, "green", false);
}

void CDialogEditFileName::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the field on showing. The text was selected in execDialog, so the first key
    // typed replaces the whole proposal.
    ui.lnEditFileName->activateWindow();
    ui.lnEditFileName->setFocus();
}

void CDialogEditFileName::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QWidget::changeEvent(event);
}

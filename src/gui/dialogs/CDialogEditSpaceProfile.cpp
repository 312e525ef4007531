/*
 * Shows the member profile in a form and takes the texts back when the user accepts. editProfile
 * is the entry: it empties the inputs, prepares the form for the default profile or for one Space,
 * fills the fields from m_Profile and runs the dialog. For a Space, m_Profile and the Space name
 * have to be set before that call, while the default mode loads m_Profile from the settings file.
 * While the user types, the validate slots offer to shorten a text that is too long, and
 * updateOkButton keeps OK disabled until all texts fit. onAccept writes the inputs back to
 * m_Profile, where getProfile reads them.
 */
#include "gui/dialogs/CDialogEditSpaceProfile.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

// The stored profile writes only non-null texts: an empty input is stored
// as an empty value.
QString nonNull(const QString &text)
{
    // A null QString and an empty one compare equal in Qt, so isNull is what tells them apart
    // here.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

CDialogEditSpaceProfile::CDialogEditSpaceProfile(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    ui.setupUi(this);
    bool connect_result = connect(ui.buttonBoxProfile, &QDialogButtonBox::accepted, this, &CDialogEditSpaceProfile::onAccept);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.buttonBoxProfile, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ZQ_ASSERT(connect_result);
    // textEdited is emitted for the user's edits only, so the setText calls in editProfile and
    // validateLineEdit do not start a validation.
    connect_result = connect(ui.lnEditProfileFirstname, &QLineEdit::textEdited, this,
                             &CDialogEditSpaceProfile::validateInputFirstName);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditProfileEmail, &QLineEdit::textEdited, this, &CDialogEditSpaceProfile::validateInputEmail);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditProfilePhone, &QLineEdit::textEdited, this, &CDialogEditSpaceProfile::validateInputPhone);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditProfileMobile, &QLineEdit::textEdited, this, &CDialogEditSpaceProfile::validateInputMobile);
    ZQ_ASSERT(connect_result);
    // textChanged also fires when code sets the text, so clearInputs, editProfile and the slot's
    // own shortening all pass through validateInputMisc.
    connect_result = connect(ui.txtEditMiscellaneous, &QTextEdit::textChanged, this, &CDialogEditSpaceProfile::validateInputMisc);
    ZQ_ASSERT(connect_result);

    // The box stays hidden, but its checked state still counts: prepareSpaceProfile sets it and
    // onAccept reads it.
    ui.chkBoxMakeDefault->hide();
    setCodeTexts();
    ui.txtEditMiscellaneous->setWordWrapMode(QTextOption::WordWrap);
    // Tab leaves the notes for the next input instead of inserting a tab character.
    ui.txtEditMiscellaneous->setTabChangesFocus(true);
    ui.buttonBoxProfile->setFocusPolicy(Qt::StrongFocus);
}

CDialogEditSpaceProfile::~CDialogEditSpaceProfile() = default;

void CDialogEditSpaceProfile::setCodeTexts()
{
    ui.lblSpace->setText(tr("in Space:", "SPACEFOLDER"));
    ui.lblFirstname->setText(tr("Name"));
    ui.lblEmail->setText(tr("Email"));
    ui.lblPhone->setText(tr("Phone"));
    ui.lblMobile->setText(tr("Mobile"));
    ui.lblMiscellaneous->setText(tr("Notes"));
    ui.chkBoxMakeDefault->setText(tr("Make Default"));
}

void CDialogEditSpaceProfile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}

void CDialogEditSpaceProfile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui.lnEditProfileFirstname->setFocus();
}

int CDialogEditSpaceProfile::editProfile(bool defaultProfile, bool modal)
{
    setModal(modal);
    clearInputs();
    // Kept for onAccept, which stores the profile as the default one in this mode whatever the
    // check box says.
    m_DefaultProfile = defaultProfile;
    // The default mode replaces m_Profile with the stored profile, so a profile given to
    // setProfile matters only in the Space mode. Either way this has to come before the fields are
    // filled.
    if (defaultProfile)
        prepareDefaultProfile();
    else
        prepareSpaceProfile();
    ui.lnEditProfileFirstname->setText(m_Profile.getName());
    ui.lnEditProfileEmail->setText(m_Profile.getEmail());
    ui.lnEditProfilePhone->setText(m_Profile.getPhone());
    ui.lnEditProfileMobile->setText(m_Profile.getMobile());
    ui.txtEditMiscellaneous->setPlainText(m_Profile.getNotes());
    // Filling the line edits starts no validation, so the button is computed here. A stored name
    // of 300 characters, for example, opens the dialog with OK disabled and without a question.
    updateOkButton();
    return exec();
}

void CDialogEditSpaceProfile::prepareSpaceProfile()
{
    setWindowTitle(tr("Edit my Space Profile", "SPACEFOLDER"));
    ui.lblTextEditSpaceProfileText->setText(tr("<b>Edit my Space Profile</b>", "SPACEFOLDER"));
    ui.lblSubline->setText(regServer()->getDisplayName());
    ui.lblEditProfileText->setText(
        tr("Enter your Space profile here. This is your default profile. You can edit it for each Space seperately.",
           "SPACEFOLDER"));
    // The user does not see this box; checking it makes onAccept store the Space profile as the
    // default one too.
    ui.chkBoxMakeDefault->setChecked(true);
    ui.lblSpace->show();
    ui.lblSpaceInfo->show();
    // The label shows rich text, so the name is escaped: a Space called "a<b" would otherwise be
    // read as markup.
    ui.lblSpaceInfo->setText(QStringLiteral("<b>%1</b>").arg(m_SpaceName.toHtmlEscaped()));
}

void CDialogEditSpaceProfile::prepareDefaultProfile()
{
    setWindowTitle(tr("Edit my Default Profile"));
    ui.lblTextEditSpaceProfileText->setText(tr("<b>Edit my Default Profile</b>"));
    ui.lblSubline->setText(regServer()->getDisplayName());
    ui.lblEditProfileText->setText(
        tr("Enter your user profile here. This is your default profile. You can edit it for each Space seperately.",
           "SPACEFOLDER"));
    ui.chkBoxMakeDefault->hide();
    ui.lblSpace->hide();
    ui.lblSpaceInfo->hide();
    m_Profile = settings()->getSettingsFile()->getUserProfile();
}

void CDialogEditSpaceProfile::clearInputs()
{
    ui.lnEditProfileFirstname->clear();
    ui.lnEditProfileEmail->clear();
    ui.lnEditProfilePhone->clear();
    ui.lnEditProfileMobile->clear();
    ui.txtEditMiscellaneous->clear();
}

bool CDialogEditSpaceProfile::askTruncation()
{
    QMessageBox box(QMessageBox::Critical, tr("Text too long"),
                    tr("The text you have entered is longer than 240 characters. Should it be truncated?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::NoButton);
    return box.exec() == QMessageBox::Ok;
}

bool CDialogEditSpaceProfile::confirmTruncation(QString &text)
{
    if (!askTruncation())
        return false;
    // size and truncate both count UTF-16 units, so a character outside the basic plane uses two
    // of the 240.
    text.truncate(MaxTextLength);
    return true;
}

void CDialogEditSpaceProfile::updateOkButton()
{
    // All five texts are checked each time, since a field that fits must not enable OK while
    // another is still too long.
    bool fits = ui.txtEditMiscellaneous->toPlainText().size() <= MaxTextLength;
    for (const QLineEdit *edit : { ui.lnEditProfileFirstname, ui.lnEditProfileEmail, ui.lnEditProfilePhone,
                                   ui.lnEditProfileMobile })
        fits = fits && edit->text().size() <= MaxTextLength;
    if (QPushButton *ok = ui.buttonBoxProfile->button(QDialogButtonBox::Ok))
        ok->setEnabled(fits);
}

void CDialogEditSpaceProfile::validateLineEdit(QLineEdit *edit, const QString &text)
{
    if (text.size() > MaxTextLength) {
        // The question works on a copy, so the field keeps its text when the user declines.
        QString shortened = text;
        if (confirmTruncation(shortened)) {
            edit->setText(shortened);
        } else {
            // Selects the part beyond the limit so that one key press removes it: with 250
            // characters the selection starts at 240 and is 10 long.
            edit->setSelection(MaxTextLength, text.size() - MaxTextLength);
            edit->setFocus();
        }
    }
    // Runs after either answer: a shortened text enables OK again, a refused one leaves it
    // disabled.
    updateOkButton();
}

void CDialogEditSpaceProfile::validateInputFirstName(const QString &text)
{
    validateLineEdit(ui.lnEditProfileFirstname, text);
}

void CDialogEditSpaceProfile::validateInputEmail(const QString &text)
{
    validateLineEdit(ui.lnEditProfileEmail, text);
}

void CDialogEditSpaceProfile::validateInputPhone(const QString &text)
{
    validateLineEdit(ui.lnEditProfilePhone, text);
}

void CDialogEditSpaceProfile::validateInputMobile(const QString &text)
{
    validateLineEdit(ui.lnEditProfileMobile, text);
}

void CDialogEditSpaceProfile::validateInputMisc()
{
    const QString text = ui.txtEditMiscellaneous->toPlainText();
    if (text.size() > MaxTextLength) {
        QString shortened = text;
        if (confirmTruncation(shortened)) {
            // This emits textChanged and enters the slot again; the text then has 240 characters,
            // so no second question follows.
            ui.txtEditMiscellaneous->setPlainText(shortened);
        } else {
            // The tail beyond the limit: for 250 characters, the last 10.
            const QString beyond = text.right(text.size() - MaxTextLength);
            ui.txtEditMiscellaneous->find(beyond, QTextDocument::FindBackward);
            ui.txtEditMiscellaneous->setFocus();
        }
    }
    updateOkButton();
}

void CDialogEditSpaceProfile::onAccept()
{
    // m_Profile changes only here on the way out, so after a cancel getProfile still returns what
    // the form was filled from.
    m_Profile = CUserProfile(nonNull(ui.lnEditProfileFirstname->text()), nonNull(ui.lnEditProfileEmail->text()),
                             nonNull(ui.lnEditProfilePhone->text()), nonNull(ui.lnEditProfileMobile->text()),
                             nonNull(ui.txtEditMiscellaneous->toPlainText()));
    if (m_DefaultProfile || ui.chkBoxMakeDefault->isChecked())
        settings()->getSettingsFile()->setUserProfile(m_Profile);
    accept();
}

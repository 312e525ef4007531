// The invitation page's input fields, their validation, and the accept and
// decline actions.

#include "gui/CDialogInvitation.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRejectMessage.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "fs/CFSVolumeInfo.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "kernel/CSettings.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CTransferUrl.h"

namespace {

// One choice of the join mode box, resolved to the two values a CSpaceEntryOptions needs. They are
// set as a pair: the directory-only choice differs from the others in mode as well as in joinMode.
struct JoinModeItem
{
    CSpace::JoinMode joinMode;
    CSpace::Mode mode;
};

// Maps the data value of a join mode entry (0, 1 or 2), not its row. Value 0 and unknown values
// take the default branch, so an empty box, whose data converts to 0, means current versions in
// normal mode.
JoinModeItem joinModeOf(int item)
{
    switch (item) {
    case 1:
        return { CSpace::JM_DownloadAllVersions, CSpace::M_Normal };
    case 2:
        return { CSpace::JM_DownloadNone, CSpace::M_Meta };
    default:
        return { CSpace::JM_DownloadCurrentVersions, CSpace::M_Normal };
    }
}

} // namespace

CPath CDialogInvitation::spaceFolder() const
{
    // The name is one component of the parent; anything else makes no path.
    return m_ParentPath.childPath(m_SpaceName);
}

// ==== Join modes and reuse options ====

void CDialogInvitation::fillJoinModes()
{
    // The numbers stored with the texts are the contract with joinModeOf, onJoinModeActivated and
    // checkDiskFreeSpace, which compare the data and never the translated text. Change a value
    // here only together with those.
    cmbBoxJoinMode->clear();
    cmbBoxJoinMode->addItem(tr("Download current version only"), 0);
    cmbBoxJoinMode->addItem(tr("Download all versions"), 1);
    cmbBoxJoinMode->addItem(tr("Download directory information only"), 2);
}

void CDialogInvitation::retranslateJoinModes()
{
    // Read before fillJoinModes clears the box, otherwise the user's choice would be lost on a
    // language change. The handler is then called directly, so that the dependent widgets match
    // the restored entry.
    const int data = cmbBoxJoinMode->currentData().toInt();
    fillJoinModes();
    const int index = comboIndexOfData(cmbBoxJoinMode, data);
    cmbBoxJoinMode->setCurrentIndex(index);
    onJoinModeActivated(index);
}

// Directory-only joining downloads no file contents, so the reuse options are switched off with
// it. The button is unchecked first because its icon and the frame's visibility are derived from
// its checked state below.
void CDialogInvitation::onJoinModeActivated(int index)
{
    const bool directoryOnly = cmbBoxJoinMode->itemData(index).toInt() == 2;
    if (directoryOnly)
        psbnAdvanced->setChecked(false);
    psbnAdvanced->setEnabled(!directoryOnly);
    psbnAdvanced->setVisible(!directoryOnly);
    psbnAdvanced->setIcon(QIcon(psbnAdvanced->isChecked() ? QStringLiteral(":/misc/icons/buttons/misc/minus.png")
                                                          : QStringLiteral(":/misc/icons/buttons/misc/plus.png")));
    frameAdvanced->setEnabled(!directoryOnly);
    frameAdvanced->setVisible(!directoryOnly && psbnAdvanced->isChecked());
    // Validation depends on the join mode: value 2 skips the disk space check, so a switch can
    // enable or block accepting without any text being edited.
    onExitInputField();
}

void CDialogInvitation::onAdvancedClicked()
{
    // isHidden tells whether the frame itself was hidden, whatever the state of its parents, so
    // the toggle also works while the page is not on screen.
    frameAdvanced->setVisible(frameAdvanced->isHidden());
    psbnAdvanced->setIcon(QIcon(psbnAdvanced->isChecked() ? QStringLiteral(":/misc/icons/buttons/misc/minus.png")
                                                          : QStringLiteral(":/misc/icons/buttons/misc/plus.png")));
}

void CDialogInvitation::fillBackupPathOptions()
{
    // The entries vary, so a row number has no fixed meaning: "Copy files from specified path" is
    // row 1 when the backup entry exists and row 0 when it does not. Use the data values 0, 1 and
    // 2 instead.
    cbbxAdvancedBackupPath->clear();
    if (m_Mode == eRecoverRestore && chkBoxBackupSpaceFolder->isChecked())
        cbbxAdvancedBackupPath->addItem(tr("Copy files from backup"), 0);
    cbbxAdvancedBackupPath->addItem(tr("Copy files from specified path"), 1);
    cbbxAdvancedBackupPath->addItem(tr("Move files from specified path"), 2);
}

// Rebuilds the reuse choices after the mode or the backup box may have changed, and keeps the
// selection by its data value. If value 0 was selected and the backup box is now unchecked,
// findData gives -1 and the choice falls back to value 1, copying from a specified path.
void CDialogInvitation::refreshBackupPathOptions()
{
    // No selection counts as value 0. onChkBoxBackupSpaceFolder relies on this: it sets the index
    // to -1 so that the next refresh picks the backup entry.
    const int data = cbbxAdvancedBackupPath->currentIndex() < 0 ? 0 : cbbxAdvancedBackupPath->currentData().toInt();
    fillBackupPathOptions();
    int index = cbbxAdvancedBackupPath->findData(data, Qt::UserRole, Qt::MatchExactly);
    if (index == -1)
        index = comboIndexOfData(cbbxAdvancedBackupPath, 1);
    cbbxAdvancedBackupPath->setCurrentIndex(index);
    onAdvancedBackupPathActivated(index);
}

void CDialogInvitation::setAdvancedPath(const CPath &path)
{
    m_AdvancedPath = path;
    lblAdvandcedPath->setText(path.isEmpty() ? QString() : QDir::toNativeSeparators(path.toString()));
}

void CDialogInvitation::onAdvancedBackupPathActivated(int index)
{
    const bool specified = cbbxAdvancedBackupPath->itemData(index).toInt() != 0;
    // A folder is proposed only while none is set, so a path the user chose is not replaced by
    // later refreshes. The Space folder itself is refused as a source, since files would be reused
    // from their own target.
    if (specified && m_AdvancedPath.isEmpty()) {
        const CPath proposal = proposeBackupPath();
        if (!proposal.isEmpty() && !(proposal == spaceFolder()))
            setAdvancedPath(proposal);
    }
    lblAdvandcedPath->setEnabled(specified);
    lblAdvandcedPath->setVisible(specified);
    pshBtnAdvancedPath->setEnabled(specified);
    pshBtnAdvancedPath->setVisible(specified);
    lblAdvancedPathInfo->setVisible(specified);
}

// Looks for an existing folder whose files could be reused. The parent folders are tried in order
// of preference, and the first one with a match decides, even if a later one holds a higher-ranked
// name. Returns an empty path without a Space name or a match.
CPath CDialogInvitation::proposeBackupPath() const
{
    const CPath spaces = sSettings()->getPath(SettingID::SpacesPath);
    QList<CPath> candidates;
    if (!(m_ParentPath == spaces))
        candidates << m_ParentPath;
    candidates << spaces;
    const CPath defaultSpaces = sSettings()->getDefaultSpacesPath();
    if (!(defaultSpaces == spaces))
        candidates << defaultSpaces;
    CPath renamed = spaces;
    renamed.setName(QStringLiteral("Korvalink Spaces"));
    candidates << renamed;

    QStringList patterns;
    // The bare Space name counts as a match only for invitations and archived Spaces. For any
    // other Space, a folder of that name may be the one in use, so just the "_backup" names are
    // searched.
    bool plainName = m_Mode == eInvitations;
    if (m_Mode == eRecoverRestore) {
        const QSharedPointer<CSpace> space = getCurrentSpace();
        plainName = space && space->getPhase() == CSpace::P_ARCHIVED;
    }
    if (m_SpaceName.isEmpty())
        return CPath();
    if (plainName)
        patterns << m_SpaceName;
    patterns << m_SpaceName + QStringLiteral("_backup*");

    for (const CPath &candidate : qAsConst(candidates)) {
        if (candidate.isEmpty())
            continue;
        QDir folder(candidate.toString());
        // A folder that does not exist yields an empty list and is passed over like one without
        // matches. Links are left out, so the proposal is a real directory.
        QStringList names = folder.entryList(patterns, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot
                                                           | QDir::NoSymLinks,
                                             QDir::Unsorted);
        if (names.isEmpty())
            continue;
        // Sorted in descending order, so first() is the name that naturalCompare ranks highest
        // among the matches.
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return naturalCompare(a, b) > 0; });
        return candidate.childPath(names.first());
    }
    return CPath();
}

void CDialogInvitation::onChangeSpecifiedBackupPath()
{
    const QString chosen = CModalSeam::getExistingDirectory(
        this, tr("Select the folder from where you want to reuse existing files", "SPACEFOLDER"),
        sSettings()->getSpacesPath().toString());
    if (chosen.isEmpty())
        return;
    const CPath path(chosen);
    // Choosing the Space folder itself is ignored without a message, and the previously set path
    // stays.
    if (!(path == spaceFolder()))
        setAdvancedPath(path);
}

void CDialogInvitation::onSpaceNameChanged(const QString &spaceName)
{
    // The name must be stored first: spaceFolder, and through it the shown path and the
    // validation, reads m_SpaceName.
    m_SpaceName = spaceName;
    lblPathInfo->setText(QDir::toNativeSeparators(spaceFolder().toString()));
    onExitInputField();
}

void CDialogInvitation::onChangeSpacePath()
{
    const QString chosen = CModalSeam::getExistingDirectory(
        this, tr("Select the folder in which the Space will be created", "SPACEFOLDER"),
        sSettings()->getSpacesPath().toString());
    if (chosen.isEmpty())
        return;
    m_ParentPath = CPath(chosen);
    // A chosen folder that already bears the Space's name is taken as the Space folder, not as its
    // parent. With the name "Docs", choosing /data/Docs gives the parent /data and the folder
    // /data/Docs, not /data/Docs/Docs.
    if (!m_SpaceName.isEmpty() && m_ParentPath.getName() == m_SpaceName)
        m_ParentPath.removeLast();
    lblPathInfo->setText(QDir::toNativeSeparators(spaceFolder().toString()));
    onExitInputField();
}

void CDialogInvitation::onChkBoxBackupSpaceFolder(bool checked)
{
    if (!checked && m_Mode == eRecoverRestore) {
        const QSharedPointer<CSpace> space = getCurrentSpace();
        if (!space)
            return;
        // The question concerns local data that recovery would delete, so it is put only for a
        // Space that is not archived and whose root folder exists on disk.
        if (space->getPhase() != CSpace::P_ARCHIVED && QDir(space->getSpaceRoot().toString()).exists()
            && !m_BackupQuestionAsked) {
            // Set before the message box opens, so that a further change of the box during or
            // after the question does not ask again.
            m_BackupQuestionAsked = true;
            // The text is HTML, so the Space name, which another user may have chosen, is escaped
            // to keep it from being read as markup.
            const QString text = QStringLiteral("<b>%1</b><br><br>%2")
                                     .arg(tr("Backup '%1' Space Folder?", "SPACEFOLDER").arg(m_SpaceName.toHtmlEscaped()),
                                          tr("In order to recover the Space, the local Space Folder will be deleted, "
                                             "and the Space data downloaded from the Server.<br><br>In case you have "
                                             "made changes to the Space that have not been synchronized we recommend "
                                             "making a backup of the Space folder before recovery.",
                                             "SPACEFOLDER"));
            QWidget *parent = hasMainFormBase() ? static_cast<QWidget *>(sMainFormBase()) : this;
            const int answer = CModalSeam::showMessageBox(QMessageBox::Question, parent, tr("Recover Space"), text,
                                                          QMessageBox::Ok | QMessageBox::Cancel);
            if (answer != QMessageBox::Ok)
                chkBoxBackupSpaceFolder->setChecked(true);
        }
    }
    // Clearing the selection lets refreshBackupPathOptions, run by the validation below, choose
    // "Copy files from backup". With a reuse folder already set, the user's selection is kept.
    if (m_Mode == eRecoverRestore && chkBoxBackupSpaceFolder->isChecked() && m_AdvancedPath.isEmpty())
        cbbxAdvancedBackupPath->setCurrentIndex(-1);
    onExitInputField();
}

void CDialogInvitation::onShowPasswordToggled(bool on)
{
    lnEditPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
}

void CDialogInvitation::onPasswordChanged(const QString &password)
{
    Q_UNUSED(password)
    onExitInputField();
}

// ==== Validation ====

bool CDialogInvitation::onExitInputField()
{
    if (m_Mode == eNoInvitations)
        return true;
    const quint32 spaceID = getCurrentSpaceID();
    QString message;
    bool valid = true;
    const CPath folder = spaceFolder();
    if (!CSettings::isValidFolderName(m_SpaceName) || folder.isEmpty()
        || !folder.isSubPath(m_ParentPath, Qt::CaseSensitive)) {
        valid = false;
        message = m_SpaceName.isEmpty() ? tr("No Space name specified.", "SPACEFOLDER")
                                        : tr("Invalid Space name.", "SPACEFOLDER");
    }
    if (valid) {
        const CPathValidator::TargetPathState state = CPathValidator::getTargetPathState(folder, spaceID);
        bool contentAccepted = true;
        // With nothing at the path there is no content to back up, and another Space's root is not
        // this entry's to move, so the box is cleared and locked. In the remaining states existing
        // content is accepted if it is this Space's own root or the box is checked.
        if (state == CPathValidator::PathFree || state == CPathValidator::OtherSpaceRoot) {
            chkBoxBackupSpaceFolder->setEnabled(false);
            chkBoxBackupSpaceFolder->setChecked(false);
            contentAccepted = false;
        } else {
            chkBoxBackupSpaceFolder->setEnabled(true);
            contentAccepted = state == CPathValidator::ThisSpaceRoot || chkBoxBackupSpaceFolder->isChecked();
        }
        CPathValidator validator(m_ParentPath, m_SpaceName);
        valid = validator.validate(spaceID, !contentAccepted);
        message = validator.getErrorMessage();
    }
    if (valid && m_Mode == eInvitations) {
        const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
        // An empty password blocks accepting without setting a text, because the user has simply
        // not typed it yet. Whether it is correct is tested in onEnterSpace.
        if (invitation && invitation->Command == CInvitation::InvitationWithPassword && lnEditPassword->text().isEmpty())
            valid = false;
    }
    if (valid)
        valid = checkDiskFreeSpace(message);
    pshBtnInvitationAccept->setEnabled(valid);
    // Must follow the backup box changes above, because the list of reuse choices depends on
    // whether that box is checked.
    refreshBackupPathOptions();
    showMessage(valid ? QString() : message, 0);
    return valid;
}

bool CDialogInvitation::checkDiskFreeSpace(QString &message)
{
    ZQ_ASSERT(m_Mode != eNoInvitations);
    if (m_Mode == eNoInvitations || cmbBoxJoinMode->currentData().toInt() == 2)
        return true;
    // The volume of the nearest folder that exists.
    CPath existing = spaceFolder();
    // The Space folder usually does not exist yet. For /data/new/Docs with only /data present, two
    // components are removed and the volume of /data is measured.
    while (!existing.isEmpty() && !QDir(existing.toString()).exists())
        existing.removeLast();
    CFSVolumeInfo volume(existing);
    // If the volume cannot be determined, the check passes instead of blocking the user.
    if (!volume.isValid())
        return true;
    qint64 needed = 0;
    if (m_Mode == eInvitations) {
        const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
        if (!invitation)
            return true;
        needed = invitation->getFileSystemSize();
    } else {
        const QSharedPointer<CSpace> space = getCurrentSpace();
        if (!space)
            return true;
        if (chkBoxBackupSpaceFolder->isChecked()) {
            int count = 0;
            qint64 sizeInFS = 0;
            space->getFileCountAndSize(count, sizeInFS, needed, false);
        }
    }
    // The comparison is strict: needing 500 bytes with exactly 500 free is refused.
    if (volume.getFreeSize() > needed)
        return true;
    message = QCoreApplication::translate("CDialogInvitation", "Not enough disk free space on specified volume", "OTHER");
    return false;
}

CSpaceEntryOptions CDialogInvitation::getJoinParameters() const
{
    CSpaceEntryOptions options;
    // 0 stands for no existing Space; onEnterSpace replaces it with the real ID when restoring or
    // recovering.
    options.spaceID = 0;
    options.spaceRoot = spaceFolder();
    const JoinModeItem item = joinModeOf(cmbBoxJoinMode->currentData().toInt());
    options.joinMode = item.joinMode;
    options.mode = item.mode;
    return options;
}

bool CDialogInvitation::checkInvitationPassword()
{
    const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
    if (!invitation)
        return false;
    if (invitation->Command != CInvitation::InvitationWithPassword)
        return true;
    const QString typed = lnEditPassword->text();
    // Inviters send the password's UTF-8 bytes read as Latin-1.
    return invitation->decryptWithPassword(typed)
        || invitation->decryptWithPassword(QString::fromLatin1(typed.toUtf8()));
}

// ==== Accepting and declining ====

bool CDialogInvitation::acceptPlainHttp(const CInvitation &invitation)
{
    const QUrl url = CTransferUrl(invitation.getSpaceURL()).getUrl();
    // Other schemes, and servers already accepted for plain http, need no question. A Yes is
    // recorded below through the same store, while a No leaves nothing recorded and stops the
    // accept.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        || CServerTrustStore::isPlainHttpAccepted(url))
        return true;
    const QString text =
        tr("The Space's server %1 is reached by plain http: user names and passwords are sent to it unencrypted. "
           "Send them to this server?")
            .arg(CServerTrustStore::origin(url).toHtmlEscaped());
    const int answer = CModalSeam::showMessageBox(QMessageBox::Warning, this, tr("HTTP requests"), text,
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    CServerTrustStore::acceptPlainHttp(url);
    return true;
}

void CDialogInvitation::onEnterSpace()
{
    // Validated once more on the click, since the disk may have changed after the last edit.
    if (m_Mode == eNoInvitations || !onExitInputField())
        return;
    CPath backupSpaceRoot;
    bool moveFromBackupSpaceRoot = false;
    const int reuse = cbbxAdvancedBackupPath->currentData().toInt();
    // A reuse folder is passed on only if its controls are enabled. Directory-only joining
    // disables frameAdvanced, so a path chosen earlier is then ignored; value 0 also leaves the
    // path empty.
    if (cbbxAdvancedBackupPath->isEnabled() && frameAdvanced->isEnabled() && (reuse == 1 || reuse == 2)
        && lblAdvandcedPath->isEnabled() && !m_AdvancedPath.isEmpty()) {
        backupSpaceRoot = m_AdvancedPath;
        moveFromBackupSpaceRoot = reuse == 2;
    }
    CSpaceEntryOptions options = getJoinParameters();
    const CPathValidator::TargetPathState state =
        CPathValidator::getTargetPathState(options.spaceRoot, getCurrentSpaceID());
    CCreateNewSpace creator;
    if (state == CPathValidator::PathTaken && !chkBoxBackupSpaceFolder->isChecked()) {
        showMessage(tr("The Space folder already exists.", "SPACEFOLDER"), 0);
        return;
    }
    if (state == CPathValidator::OtherSpaceRoot) {
        showMessage(tr("The Space folder is in use by another Space.", "SPACEFOLDER"), 0);
        return;
    }
    if (m_Mode == eInvitations) {
        const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
        if (!invitation)
            return;
        // Password and http question come before the actions are disabled, so after a wrong
        // password or a No the user can try again at once.
        if (!checkInvitationPassword()) {
            showMessage(tr("Password is incorrect."), 0);
            return;
        }
        if (!acceptPlainHttp(*invitation))
            return;
        options.spaceID = 0;
        setActionsEnabled(false);
        const CUserProfile profile = memberProfile();
        const bool accepted =
            creator.acceptInvitation(profile, backupSpaceRoot, moveFromBackupSpaceRoot, invitation, options);
        if (!creator.getErrorMessage().isEmpty())
            showMessage(creator.getErrorMessage(), 0);
        if (accepted)
            removeCurrentEntry(true, invitation->getRowID());
        return;
    }
    QSharedPointer<CSpace> space = getCurrentSpace();
    if (!space)
        return;
    setActionsEnabled(false);
    m_RestoringEntry = space->getPhase() == CSpace::P_ARCHIVED;
    // The local folder is deleted only when all three hold: the Space is not archived, the target
    // is this Space's own root, and the user wants no backup. A recovery into a different folder
    // leaves the old one alone.
    const bool deleteSpaceFolder =
        !m_RestoringEntry && state == CPathValidator::ThisSpaceRoot && !chkBoxBackupSpaceFolder->isChecked();
    // The ID is copied first because the next line drops this method's reference to the Space, so
    // it is not held here while restoreSpace works on it.
    options.spaceID = space->getSpaceID();
    space.clear();
    if (creator.restoreSpace(deleteSpaceFolder, backupSpaceRoot, moveFromBackupSpaceRoot, options))
        removeCurrentEntry(true, options.spaceID);
    else
        showMessage(creator.getErrorMessage(), 0);
}

void CDialogInvitation::onRejectSpace()
{
    // Taken while the entry is still current; removeCurrentEntry needs it at the end. In restore
    // mode no message is sent, and the entry is just removed.
    const quint32 id = m_Mode == eInvitations ? getCurrentInvitationID()
        : m_Mode == eRecoverRestore            ? getCurrentSpaceID()
                                               : 0;
    setActionsEnabled(false);
    if (m_Mode == eInvitations) {
        const QSharedPointer<CInvitation> invitation = getCurrentInvitation();
        if (!invitation)
            return;
        QSharedPointer<CRejectMessage> refusal(new CRejectMessage(0, 0));
        refusal->rejectUserName = invitation->getUserName();
        refusal->rejectRegServerName = invitation->getRegServerName();
        refusal->rejectSpaceName = invitation->getSpaceName();
        refusal->rejectGlobalSpaceID = QString::fromLatin1(invitation->getGlobalSpaceID());
        // The invitation stays until its refusal is stored for sending.
        if (!sCurrentLogin()->addInvitationJob(refusal)) {
            showMessage(tr("The invitation could not be declined: the message to the inviter was not stored."), 0);
            setActionsEnabled(true);
            return;
        }
    }
    removeCurrentEntry(false, id);
}

/*
 * Runs the creation of a Space for the wizard. The input pages store their choices with
 * setSpaceRequest, and createSpaceOnServer then works from those stored fields, so the request has
 * to come first. runCreation finds the server record and asks the server for the Space; only with
 * the URL it returns does createSpaceLocally build the access data and create the local side.
 * Success and failure both end in setCreationResult, which keeps the outcome and passes it to the
 * wizard.
 */
#include "gui/CController.h"

#include <QDateTime>

#include "app/GuiGlobal.h"
#include "core/CCreateNewSpace.h"
#include "core/CGlobal.h"
#include "core/CServer.h"
#include "core/CServerUnlocker.h"
#include "core/CSpace.h"
#include "core/CSpaceAccessData.h"
#include "core/CSpaceManager.h"
#include "core/CUserProfile.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CHash.h"
#include "gui/CModalSeam.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "kernel/CTranslations.h"
#include "kernel/ICurrentLogin.h"
#include "misc/CGlobalIDGenerator.h"
#include "spaceWizard/CWizardPageBase.h"
#include "spaceWizard/ZQSpaceWizard.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"

namespace {

// The low eleven bits set, 2047 in decimal; the new Space's record gets them as m_SpaceRights.
const int AllRights = 0x7FF;

// A URL's host, with ":" and the port when it carries one.
QString hostAndPort(const CTransferUrl &url)
{
    const int port = url.getPort();
    return port < 0 ? url.getHost() : QStringLiteral("%1:%2").arg(url.getHost()).arg(port);
}

} // namespace

CController::CController(QObject *parent)
    : QObject(parent)
    , m_Wizard(new ZQSpaceWizard(this))
{
}

CController::~CController()
{
    // Deleted here, in the destructor's body, so the wizard goes while the controller's fields
    // still exist.
    delete m_Wizard;
}

void CController::showSpaceWizard()
{
    m_Wizard->resetPages();
    // The invite choices of an earlier run must not carry over. Name, location, server and version
    // count keep their old values until setSpaceRequest replaces them.
    m_InviteAllDevices = false;
    m_InviteFutureDevices = false;
    m_Wizard->showWizard();
    ZQ_TRACE;
}

void CController::raiseWizard()
{
    if (CWizardPageBase *page = m_Wizard->currentPage()) {
        page->raise();
        page->activateWindow();
    }
}

void CController::setSpaceRequest(const QString &spaceName, const CPath &location, quint32 serverID,
                                  bool inviteAllDevices, int versionCount, bool inviteFutureDevices)
{
    m_SpaceName = spaceName;
    m_SpaceLocation = location;
    m_ServerID = serverID;
    m_InviteAllDevices = inviteAllDevices;
    m_VersionCount = versionCount;
    m_InviteFutureDevices = inviteFutureDevices;
}

CPath CController::getSpaceFolder() const
{
    // Where the local creation puts it: without a location, below the Spaces folder.
    const CPath parent = m_SpaceLocation.isEmpty() ? sSettings()->getPath(SettingID::SpacesPath) : m_SpaceLocation;
    // With no location, a Spaces folder /data/Spaces and the name Plans, this gives
    // /data/Spaces/Plans; with the location /work it gives /work/Plans.
    return parent.childPath(m_SpaceName);
}

void CController::createSpaceOnServer(bool existingFolder)
{
    // Set and cleared here, around the call, so that each early return in runCreation also ends
    // the running state. The old outcome is wiped first: whoever asks while the server is awaited
    // sees no success or ID of an earlier creation.
    m_CreationRunning = true;
    m_LastSuccess = false;
    m_CreatedSpaceID = 0;
    m_LastError.clear();
    runCreation(existingFolder);
    m_CreationRunning = false;
}

void CController::runCreation(bool existingFolder)
{
    QSharedPointer<CServer> server = sSpaceManager()->getServer(m_ServerID, __FILE__, __LINE__);
    if (!server) {
        ZQ_CRITICAL << "error no server access key file ...";
        setCreationResult(false, tr("Error creating Space ...", "SPACEFOLDER"));
        return;
    }
    // Lives until this method returns, so it spans the server request and the local creation
    // alike.
    CServerUnlocker unlocker(server);
    ICoreRegServer *login = sCurrentLogin();
    // The user's email goes only to a server flagged as a company server; for others the argument
    // stays empty.
    const QString email = (server->getFlags() & CServer::IsCompanyServer) ? login->getCurrentUserEmail() : QString();
    const CTransferUrl serverUrl = server->getServerURL();
    // A URL without a host reaches no server either.
    if (serverUrl.getType() == CTransferUrl::eInvalid || !serverUrl.isValid() || serverUrl.getHost().isEmpty()) {
        setCreationResult(false, tr("Invalid URL in server parameters."));
        return;
    }
    const quint32 deviceID = ICurrentLogin::current() ? ICurrentLogin::current()->getDeviceID() : 0;
    CHostTransfer transfer(3);
    CTransferUrl createdUrl;
    // createdUrl is filled by the call and used only after success. On failure the transfer's own
    // result text becomes the error, and nothing is created locally.
    if (!transfer.createSpace(int(deviceID), serverUrl, int(server->getRepositoryID()), server->getContractNumber(),
                              m_SpaceName, 0, server->getPublicKeyID(), login->getUserName(), email,
                              CTranslations::instance()->getLanguage(), int(login->getUserID()), createdUrl)) {
        setCreationResult(false, transfer.getResult().getResultText());
        return;
    }
    createSpaceLocally(createdUrl, existingFolder, m_InviteAllDevices, m_InviteFutureDevices, server);
}

void CController::createSpaceLocally(const CTransferUrl &createdUrl, bool existingFolder, bool inviteAllDevices,
                                     bool inviteFutureDevices, const QSharedPointer<CServer> &server)
{
    // The key is made after the server request has returned, so that request does not carry it. An
    // empty key ends the creation before any access data is built.
    const QByteArray key = CHash::generateRandomKey();
    if (key.isEmpty()) {
        setCreationResult(false, tr("An internal error occured."));
        return;
    }
    ICoreRegServer *login = sCurrentLogin();
    CSpaceAccessData data;
    data.m_SpaceURL = createdUrl;
    data.m_GlobalSpaceID = CGlobalIDGenerator::instance()->createGlobalID();
    data.m_FolderName = m_SpaceName;
    data.m_ParentFolder = m_SpaceLocation;
    data.m_OriginalName = m_SpaceName;
    // Base64 is pure ASCII, so the conversion from Latin-1 loses nothing.
    data.m_SpaceKey = QString::fromLatin1(key.toBase64());
    data.m_VersionCount = m_VersionCount;
    data.m_JoinMode = CSpace::JM_DownloadCurrentVersions;
    data.m_Mode = CSpace::M_Normal;
    data.m_GlobalServerID = server->getServerGlobalID();
    data.m_LogPageSize = server->getLogPageSize();
    data.m_SpaceRights = AllRights;
    data.m_CreationTime = QDateTime::currentDateTimeUtc();
    data.m_CreatorUserName = login->getUserName();
    data.m_CreatorRegServer = login->getRegServerName();
    // Only this one server flag is translated into its Space flag; other bits of the server's
    // flags are not copied.
    data.m_SpaceServerFlags = (server->getFlags() & CServer::UseHttpsForPublish) ? CSpace::SF_UseHttpsForPublish : 0;
    CIniFileSettings *settingsFile = sSettings()->getSettingsFile();
    const CUserProfile profile = settingsFile ? settingsFile->getUserProfile() : CUserProfile();

    if (createdUrl.getType() == CTransferUrl::eZQP)
        warnIfUrlDiffers(createdUrl, *server);

    CCreateNewSpace creator;
    quint32 spaceID = 0;
    const bool created = creator.createNewSpace(data, profile, true, existingFolder, inviteAllDevices,
                                                inviteFutureDevices, CPath(), false, spaceID);
    // Both conditions count, because an ID of 0 means failure to callers of createdSpaceID. The ID
    // is stored before the result is announced, so a page told of the success can already read it.
    if (created && spaceID != 0) {
        m_CreatedSpaceID = spaceID;
        setCreationResult(true, QString());
    }
    else
        setCreationResult(false, creator.getErrorMessage());
}

void CController::warnIfUrlDiffers(const CTransferUrl &createdUrl, const CServer &server)
{
    const CTransferUrl recordUrl = server.getServerURL();
    // Only host and port are compared, not the path or other parts. A port given in one URL and
    // absent from the other counts as a difference.
    if (createdUrl.getHost() == recordUrl.getHost() && createdUrl.getPort() == recordUrl.getPort())
        return;
    // All three values go into one arg call, which replaces the markers in a single pass: a
    // percent sign in a server name is not taken for a marker, and %3 is filled in both places.
    const QString text = tr("The URL in the ZQPS server configuration: %1, differs from the URL specified locally in "
                            "the Server (%2) information: %3. The locally specified URL, %3, will be used.")
                             .arg(hostAndPort(createdUrl), server.getServerName(), hostAndPort(recordUrl));
    CModalSeam::showMessageBox(QMessageBox::Warning, nullptr, tr("Warning: URL's Differ"), text, QMessageBox::Ok);
}

void CController::setCreationResult(bool success, const QString &error)
{
    // Stored before the wizard is told, so that a page asking back during the call gets this
    // outcome and not the previous one.
    m_LastSuccess = success;
    m_LastError = error;
    m_Wizard->setCreationResult(success, error);
}

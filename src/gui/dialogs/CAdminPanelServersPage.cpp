// The servers page of the settings panel: the server accesses of the Space
// manager by kind, their details, the default server, removal, import and
// export of server access files, and the dialogs that add or edit WebDAV and
// personal-server accesses. The page keeps no server data of its own.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

// Page indexes of stackedWidgetDepot, so they must keep the order of its pages.
enum DetailPage { eHostServerPage = 0, eWebDavPage = 1, ePersonalServerPage = 2 };

const QString ServerFileFilter = QStringLiteral("Korvalink Server (*.zqsv)");

// The variable lives inside the function, so it is constructed on first use, and the returned
// reference lets setMouseButtonsSource replace it. It is static, so one source serves all panels.
std::function<Qt::MouseButtons()> &mouseButtonsSource()
{
    static std::function<Qt::MouseButtons()> source;
    return source;
}

Qt::MouseButtons mouseButtons()
{
    const std::function<Qt::MouseButtons()> &source = mouseButtonsSource();
    return source ? source() : QGuiApplication::mouseButtons();
}

// The URL for display: never its user name or password.
QString displayUrl(const CTransferUrl &url)
{
    return url.getUrl().toString(QUrl::RemoveUserInfo);
}

QString stars(const QString &password)
{
    // One star stands for one character, so an empty password shows nothing.
    return QString(password.size(), QLatin1Char('*'));
}

} // namespace

void CAdminPanel::setMouseButtonsSource(std::function<Qt::MouseButtons()> source)
{
    mouseButtonsSource() = std::move(source);
}

QString CAdminPanel::currentServerName() const
{
    // The item data is the bare server name; the row's text also carries the kind and the default
    // mark and could not be looked up. An empty list gives an empty name.
    return ui.cmbBoxDepot->currentData().toString();
}

void CAdminPanel::fillServerList(const QString &name)
{
    // The details are shown once the list is complete: not for each row
    // while a server is locked here.
    const QSignalBlocker blocker(ui.cmbBoxDepot);
    ui.cmbBoxDepot->clear();
    ui.chkBoxDefaultDepot->setChecked(false);
    // Rows as they stand in the box; -1 means not found.
    int defaultRow = -1;
    int namedRow = -1;
    CServerIterator servers = spaceManager()->getServerIterator(true);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        // Releases the server at the end of this pass, also when the continue below skips it.
        CServerUnlocker unlocker(server);
        const CTransferUrl url = server->getServerURL();
        // A server without a usable URL gets no row. Row numbers are therefore taken from the
        // box's count and not from the number of servers seen.
        if (!url.isValid() || url.getType() == CTransferUrl::eInvalid)
            continue;
        QString text;
        switch (url.getType()) {
        case CTransferUrl::eDAV:
            text = tr("%1 (WebDAV Server)");
            break;
        case CTransferUrl::eZQP:
            text = tr("%1 (Korvalink Personal Server ZQPS)");
            break;
        default:
            text = tr("%1 (Korvalink Cloud)");
            break;
        }
        text = text.arg(server->getServerName());
        const bool isDefault = server->isDefaultServer();
        if (isDefault) {
            text += tr(" - default");
            defaultRow = ui.cmbBoxDepot->count();
        }
        // An empty name asks for no particular server, so it must not match one.
        if (!name.isEmpty() && server->getServerName() == name)
            namedRow = ui.cmbBoxDepot->count();
        // The bare name is kept as item data, which is how the other methods find the server
        // again.
        ui.cmbBoxDepot->addItem(text, server->getServerName());
    }

    // A named server wins over the default one: with the default in row 0 and the named server in
    // row 2, row 2 is shown.
    const int row = namedRow >= 0 ? namedRow : defaultRow;
    if (row >= 0) {
        ui.cmbBoxDepot->setCurrentIndex(row);
        m_SelectedServerName = ui.cmbBoxDepot->itemData(row).toString();
        // The box's signals are blocked, so the details do not follow the new row by themselves
        // and have to be requested. By now the loop has released its servers, and this call can
        // look one up again.
        onCurrentIndexChangedSelectedDepot(row);
        ui.chkBoxDefaultDepot->setChecked(row == defaultRow);
        ui.chkBoxDefaultDepot->setEnabled(row != defaultRow);
    } else if (ui.cmbBoxDepot->count() > 0) {
        // Neither a named nor a default server was found, so the first row is shown. The slot sets
        // the selected name and the default box.
        ui.cmbBoxDepot->setCurrentIndex(0);
        onCurrentIndexChangedSelectedDepot(0);
    } else {
        showNoServer();
    }
}

// Shows one row's server: picks the detail page by the kind of its URL, fills it and sets the
// buttons to match. fillServerList calls it directly as well.
void CAdminPanel::onCurrentIndexChangedSelectedDepot(int index)
{
    QSharedPointer<CServer> server;
    if (index >= 0)
        server = spaceManager()->getServerByName(ui.cmbBoxDepot->itemData(index).toString());
    // Covers both a box without a selection and a row whose server can no longer be found.
    if (!server) {
        showNoServer();
        return;
    }
    // Lives until the method returns, so the server is released only after the detail methods have
    // read it. They do not release it themselves.
    CServerUnlocker unlocker(server);
    m_SelectedServerName = server->getServerName();
    const CTransferUrl::Type type = server->getServerURL().getType();
    ui.pshBtnDeleteHttpKey->setEnabled(true);
    // Only WebDAV and personal servers have an edit dialog. For the remaining kinds both buttons
    // are off, while removal stays possible.
    ui.pshBtnEditWebDavDepot->setEnabled(type == CTransferUrl::eDAV);
    ui.pshBtnEditZQPSDepot->setEnabled(type == CTransferUrl::eZQP);
    if (type == CTransferUrl::eDAV) {
        ui.stackedWidgetDepot->setCurrentIndex(eWebDavPage);
        showWebDavServerDetails(server);
    } else if (type == CTransferUrl::eZQP) {
        ui.stackedWidgetDepot->setCurrentIndex(ePersonalServerPage);
        showPersonalServerDetails(server);
    } else {
        ui.stackedWidgetDepot->setCurrentIndex(eHostServerPage);
        showHostServerDetails(server);
    }
    const bool isDefault = server->isDefaultServer();
    ui.chkBoxDefaultDepot->setChecked(isDefault);
    // The default server's box is checked and locked: the default changes by ticking the box of
    // another server, not by clearing this one.
    ui.chkBoxDefaultDepot->setEnabled(!isDefault);
}

void CAdminPanel::showNoServer()
{
    m_SelectedServerName.clear();
    // There is no separate empty page. The WebDAV page serves as one, since its detail method
    // accepts a null server and clears its labels.
    ui.stackedWidgetDepot->setCurrentIndex(eWebDavPage);
    showWebDavServerDetails(QSharedPointer<CServer>());
    ui.pshBtnEditWebDavDepot->setEnabled(false);
    ui.pshBtnEditZQPSDepot->setEnabled(false);
    ui.pshBtnDeleteHttpKey->setEnabled(false);
    ui.chkBoxDefaultDepot->setChecked(false);
    ui.chkBoxDefaultDepot->setEnabled(false);
}

void CAdminPanel::showHostServerDetails(const QSharedPointer<CServer> &server)
{
    // A repository ID other than 0 requires a contract number; with the ID 0 the number may be
    // empty.
    ZQ_ASSERT(!server->getRepositoryID() || !server->getContractNumber().isEmpty());
    ui.lblHttpDepotNameInfo->setText(server->getServerName());
    ui.lblHttpRepositoryIdInfo->setText(QString::number(server->getRepositoryID()));
    ui.lblHttpContractNumberInfo->setText(server->getContractNumber());
    ui.lblHttpDepotOwnerInfo->setText(server->getOwnerDisplayName());
    ui.lblHttpServerUrlInfo->setText(displayUrl(server->getServerURL()));
    ui.lblHttpHostnameInfo->setText(server->getPublicKeyID());
}

void CAdminPanel::showWebDavServerDetails(const QSharedPointer<CServer> &server)
{
    // The null server comes from showNoServer. Clearing the labels keeps the details of a removed
    // server from staying on the page.
    if (!server) {
        for (QLabel *label : { ui.lblWebDavUrlInfo, ui.lblWebDavDepotNameInfo, ui.lblWebDavUserNameInfo,
                               ui.lblWebDavPasswordInfo, ui.lblWebDavStartDirInfo, ui.lblWebDavDepotOwnerInfo })
            label->clear();
        return;
    }
    const CTransferUrl url = server->getServerURL();
    // Path and user name have labels of their own below, so they are taken off here together with
    // the password and the query.
    ui.lblWebDavUrlInfo->setText(
        url.getUrl().adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery).toString());
    ui.lblWebDavDepotNameInfo->setText(server->getServerName());
    ui.lblWebDavUserNameInfo->setText(url.getUserName());
    ui.lblWebDavPasswordInfo->setText(stars(url.getPassword()));
    ui.lblWebDavStartDirInfo->setText(url.getPath().toString());
    ui.lblWebDavDepotOwnerInfo->setText(server->getOwnerDisplayName());
}

void CAdminPanel::showPersonalServerDetails(const QSharedPointer<CServer> &server)
{
    const CTransferUrl url = server->getServerURL();
    // The path stays in this URL, whereas the WebDAV page shows it in a label of its own.
    ui.lblZQPSUrlInfo->setText(displayUrl(url));
    ui.lblZQPSDepotNameInfo->setText(server->getServerName());
    ui.lblZQPSPasswordInfo->setText(stars(url.getPassword()));
    ui.lblZQPSDepotOwnerInfo->setText(server->getOwnerDisplayName());
}

// The new state is not needed: the box is locked for the default server, so a change by the user
// means that it was ticked.
void CAdminPanel::onStateChangedDefaultDepot(bool)
{
    // Read before the refill, which clears the list this name comes from.
    const QString name = currentServerName();
    settings()->setSetting(SettingID::DefaultServer, name);
    // The refill moves the default mark to the new row and locks the box, with the same server
    // still selected.
    fillServerList(name);
}

// Only the ID is kept from the lookup. The inner block releases the server before the question
// opens, so it is not held while the user decides, nor when it is deleted.
void CAdminPanel::onDeleteDepot()
{
    const QString name = currentServerName();
    quint32 serverID = 0;
    {
        const QSharedPointer<CServer> server = spaceManager()->getServerByName(name);
        if (!server) {
            ZQ_CRITICAL << "Cannot find space server..." << name;
            return;
        }
        CServerUnlocker unlocker(server);
        serverID = server->getID();
    }
    QMessageBox box(QMessageBox::Question, tr("Remove Server"),
                    tr("The server access parameters will be deleted. Spaces on the server will not be "
                       "affected.\nDo you wish to remove this server?",
                       "SPACEFOLDER"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(tr("Remove"));
    box.setDefaultButton(QMessageBox::Yes);
    CModalSeam::exec(box);
    // Cancel and closing the question both end here, with nothing deleted.
    if (box.clickedButton() != box.button(QMessageBox::Yes))
        return;
    if (!spaceManager()->deleteServer(serverID))
        ZQ_CRITICAL << "failed to delete server" << serverID;
    // Runs after a failed removal too, so the list shows what the Space manager really holds.
    // Without a name the default server is selected, or else the first row.
    fillServerList(QString());
}

// Runs the kept dialog for the server (null to add one) and shows what it
// stored, also when it was left with Cancel after a store.
template <class Dialog>
static void runServerDialog(Dialog &dialog, const QSharedPointer<CServer> &server,
                            const std::function<void(const QString &)> &refill)
{
    const int result = dialog.exec(server);
    if (result == QDialog::Accepted || dialog.isSaved())
        refill(dialog.getServerName());
    // The dialog is kept for the next call, so its state must be cleared, but only after isSaved
    // and getServerName have been read.
    dialog.clearState();
}

void CAdminPanel::onEditWebDavDepot()
{
    // Created on first use and then shared with onCreateWebDavDepot. The panel is its parent and
    // deletes it.
    if (!m_WebDavDialog)
        m_WebDavDialog = new CDialogEditWebDavDepot(this);
    const QSharedPointer<CServer> server = spaceManager()->getServerByName(currentServerName());
    // A null server would make the dialog add a new access instead of editing one, so a failed
    // lookup must stop here.
    if (!server) {
        ZQ_CRITICAL << "Cannot find space server..." << currentServerName();
        return;
    }
    runServerDialog(*m_WebDavDialog, server, [this](const QString &name) { fillServerList(name); });
}

void CAdminPanel::onEditZQPSDepot()
{
    // Created on first use and shared with onCreateZQPSDepot, as with the WebDAV dialog.
    if (!m_PersonalServerDialog)
        m_PersonalServerDialog = new CDialogEditZQPSDepot(this);
    const QSharedPointer<CServer> server = spaceManager()->getServerByName(currentServerName());
    // Stops for the same reason as in onEditWebDavDepot: null would mean adding a server.
    if (!server) {
        ZQ_CRITICAL << "Cannot find space server..." << currentServerName();
        return;
    }
    runServerDialog(*m_PersonalServerDialog, server, [this](const QString &name) { fillServerList(name); });
}

void CAdminPanel::onCreateWebDavDepot()
{
    if (!m_WebDavDialog)
        m_WebDavDialog = new CDialogEditWebDavDepot(this);
    // The null server selects adding. After a store the list is refilled with the new server
    // selected.
    runServerDialog(*m_WebDavDialog, QSharedPointer<CServer>(), [this](const QString &name) { fillServerList(name); });
}

void CAdminPanel::onCreateZQPSDepot()
{
    if (!m_PersonalServerDialog)
        m_PersonalServerDialog = new CDialogEditZQPSDepot(this);
    runServerDialog(*m_PersonalServerDialog, QSharedPointer<CServer>(),
                    [this](const QString &name) { fillServerList(name); });
}

void CAdminPanel::onImportServer()
{
    const QString path = CModalSeam::getOpenFileName(
        this, tr("Select a file containing server access information"), settings()->getSpacesPath().toString(),
        QStringLiteral("Korvalink Server (*.zqsv *.sakh *.sakhs *.sakw *.sakws *.sakp);;") + ServerFileFilter);
    if (path.isEmpty())
        return;
    // Only the last suffix is taken off: a file named Office.v2.zqsv suggests the name Office.v2.
    QString name = QFileInfo(path).completeBaseName();
    bool created = false;
    QString errorText;
    if (!spaceManager()->importServerFromFile(CPath(path), false, name, created, &errorText)) {
        QString text = tr("The server access file %1 could not be imported.").arg(QDir::toNativeSeparators(path));
        if (!errorText.isEmpty())
            text += QLatin1Char('\n') + errorText;
        CModalSeam::showMessageBox(QMessageBox::Warning, this, tr("Import Server"), text, QMessageBox::Ok);
        return;
    }
    // The list is refilled only when the import reports a new server; otherwise it stays as it is,
    // with its selection.
    if (created)
        fillServerList(name);
}

void CAdminPanel::onExportServer()
{
    // The buttons are read first, because by the time a dialog has closed they are no longer those
    // of the click. Holding the right button asks for the shareable form.
    const bool shareable = mouseButtons() & Qt::RightButton;
    const QString name = currentServerName();
    // A company server (one added through a dialog, or read from a
    // shareable file) is always written in the shareable form.
    bool writesShareable = shareable;
    {
        // This lookup only confirms that the server exists and reads its flags. The block ends
        // before the dialogs open, so the server is not held while the user chooses a file.
        const QSharedPointer<CServer> server = spaceManager()->getServerByName(name);
        if (!server) {
            ZQ_CRITICAL << "Cannot find space server..." << name;
            return;
        }
        CServerUnlocker unlocker(server);
        // This result only decides whether the question below is asked. The export call is given
        // the button state.
        writesShareable = writesShareable || (server->getFlags() & CServer::IsCompanyServer);
    }
    const QString suggested = QDir(settings()->getSpacesPath().toString()).filePath(QStringLiteral("%1.zqsv").arg(name));
    const QString path = CModalSeam::getSaveFileName(
        this, tr("Select the location to save the server access information"), suggested, ServerFileFilter);
    if (path.isEmpty())
        return;
    // The shareable form opens with the program's own key material in any
    // installation: whoever gets the file gets the access and its password.
    if (writesShareable
        && CModalSeam::showMessageBox(
               QMessageBox::Warning, this, tr("Shareable Server Access File"),
               tr("Anyone who has a shareable server access file can open it with any installation of Korvalink "
                  "and use the access with its password.\nDo you wish to write the shareable file?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // Looked up again because the first lookup was released before the dialogs. A server that is
    // gone by now leaves written false and leads to the same message as a failed export.
    const QSharedPointer<CServer> server = spaceManager()->getServerByName(name);
    bool written = false;
    if (server) {
        // Holds the server for the export and releases it before the message box can open.
        CServerUnlocker unlocker(server);
        written = server->exportDataToFile(CPath(path), shareable);
    }
    if (!written) {
        CModalSeam::showMessageBox(
            QMessageBox::Warning, this, tr("Export Server"),
            tr("The server access file %1 could not be written.").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Ok);
    }
}

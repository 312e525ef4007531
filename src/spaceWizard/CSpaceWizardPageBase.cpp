/*
 * Gives the Space wizard's pages their shared server list and version list. The server box mixes
 * servers, whose item data is the server's name, with action entries that open an import or add
 * dialog; selectDepot() tells them apart, and m_SelectedServerName remembers the last server so
 * that a cancelled dialog can fall back to it. The version box is built from the settings by
 * fillVersionsComboBox(), which also creates the validator and so has to run before the count is
 * checked, read or stored.
 */
#include "spaceWizard/CSpaceWizardPageBase.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "core/CGlobal.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CSpaceManager.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "spaceWizard/CVersionNumberModel.h"
#include "spaceWizard/CVersionNumberValidator.h"
#include "threading/logging/CLogStream.h"

namespace {

// Item data of the action entries. selectDepot() compares them with the same field that holds
// server names, so the two must not coincide.
const QString ImportEntry = QStringLiteral("..IMPORT");
const QString WebDavEntry = QStringLiteral("..DAV");
const QString PersonalEntry = QStringLiteral("..ZQPS");
const QString CountSeparator = QStringLiteral(", ");

// An empty text marks a server type that is not offered; fillDepotComboBox() leaves such servers
// out.
QString entryText(const CServer &server)
{
    switch (server.getServerURL().getType()) {
    case CTransferUrl::eZQ1:
    case CTransferUrl::eZQ2:
        return CSpaceWizardPageBase::tr("%1 (Korvalink Cloud)").arg(server.getServerName());
    case CTransferUrl::eDAV:
        return CSpaceWizardPageBase::tr("%1 (WebDAV Server)").arg(server.getServerName());
    case CTransferUrl::eZQP:
        return CSpaceWizardPageBase::tr("%1 (Korvalink Personal Server ZQPS)").arg(server.getServerName());
    default:
        return QString();
    }
}

} // namespace

CSpaceWizardPageBase::CSpaceWizardPageBase(ZQWizardBase *wizard, QWidget *parent)
    : CWizardPageBase(wizard, parent)
{
}

CSpaceWizardPageBase::~CSpaceWizardPageBase()
{
    // The validator and the model are created without a parent, so they have to be deleted here;
    // one never made is null, which delete accepts.
    delete m_WebDavDialog;
    delete m_PersonalDialog;
    delete m_VersionValidator;
    delete m_VersionModel;
}

bool CSpaceWizardPageBase::isInputValid()
{
    QComboBox *versions = getVersionsComboBox();
    if (!m_VersionValidator || !versions)
        return false;
    // validate() takes its text by reference and may change it, so it gets a copy and the box
    // keeps what was typed.
    QString text = versions->currentText();
    int position = 0;
    return m_VersionValidator->validate(text, position) == QValidator::Acceptable;
}

// Rebuilds the list and selects the preferred server, else the default one, else the first entry.
// True means that a server's name is now held in m_SelectedServerName.
bool CSpaceWizardPageBase::fillDepotComboBox(const QString &preferred)
{
    QComboBox *combo = getDepotComboBox();
    if (!combo)
        return false;
    combo->clear();
    int preferredIndex = -1;
    int defaultIndex = -1;
    QString defaultName;
    CServerIterator servers = sSpaceManager()->getServerIterator(true);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        // Text, name and default flag are read before unlock(), and the skip comes after it, so a
        // server left out is unlocked too.
        QString text = entryText(*server);
        const QString name = server->getServerName();
        const bool isDefault = server->isDefaultServer();
        server->unlock();
        if (text.isEmpty())
            continue;
        if (isDefault) {
            text += tr(" - Default");
            // count() is the row this server is about to get. The suffix goes into the text only;
            // the item data stays the plain name used for lookups.
            defaultIndex = combo->count();
            defaultName = name;
        }
        if (name == preferred)
            preferredIndex = combo->count();
        combo->addItem(text, name);
    }
    if (combo->count() > 0)
        combo->insertSeparator(combo->count());
    combo->addItem(tr("Import Server..."), ImportEntry);
    if (sSettings()->getBool(SettingID::EnableWebdav))
        combo->addItem(tr("Add WebDAV Server..."), WebDavEntry);
    if (sSettings()->getBool(SettingID::EnableZqps))
        combo->addItem(tr("Add Personal Server..."), PersonalEntry);

    if (preferredIndex >= 0) {
        combo->setCurrentIndex(preferredIndex);
        m_SelectedServerName = preferred;
    } else if (defaultIndex >= 0) {
        combo->setCurrentIndex(defaultIndex);
        m_SelectedServerName = defaultName;
    } else {
        combo->setCurrentIndex(0);
        m_SelectedServerName = combo->count() > 3 ? combo->itemData(0).toString() : QString();
    }
    return !m_SelectedServerName.isEmpty();
}

void CSpaceWizardPageBase::onCurrentIndexChangedSelectedDepot(int index)
{
    QComboBox *combo = getDepotComboBox();
    if (index < 0 || !combo) {
        m_SelectedServerName.clear();
        return;
    }
    selectDepot(combo->itemData(combo->currentIndex()).toString());
}

// True when a server is selected at the end, even if it is the earlier one brought back. With
// "Office" remembered, cancelling Add WebDAV Server... puts the box back on "Office" and returns
// true.
bool CSpaceWizardPageBase::selectDepot(const QString &value)
{
    QString name;
    if (value == ImportEntry) {
        if (importServer())
            return true;
    } else if (value == WebDavEntry) {
        if (addWebDavServer(name))
            return fillDepotComboBox(name);
    } else if (value == PersonalEntry) {
        if (addPersonalServer(name))
            return fillDepotComboBox(name);
    } else {
        m_SelectedServerName = value;
        return !m_SelectedServerName.isEmpty();
    }
    return restoreSelection(value);
}

bool CSpaceWizardPageBase::importServer()
{
    const QString folder = sSettings()->getSpacesPath().toString();
    QFileDialog dialog(this, tr("Select a file containing Server access information"), folder,
                       tr("Korvalink Server (*.zqsv *.sakh *.sakhs *.sakw *.sakws *.sakp);;Korvalink Server (*.zqsv)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (CModalSeam::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString file = dialog.selectedFiles().first();
    // Only the last extension is dropped: "Office.v2.zqsv" gives "Office.v2".
    QString name = QFileInfo(file).completeBaseName();
    bool created = false;
    QString error;
    if (!sSpaceManager()->importServerFromFile(CPath::fromLocalPath(file), false, name, created, &error)) {
        // A failed import is logged, not shown; the false makes selectDepot() bring back the
        // earlier choice.
        ZQ_WARNING << "server access file not imported:" << file << error;
        return false;
    }
    return fillDepotComboBox(name);
}

bool CSpaceWizardPageBase::restoreSelection(const QString &value)
{
    QComboBox *combo = getDepotComboBox();
    if (!combo)
        return false;
    if (!m_SelectedServerName.isEmpty()) {
        const int previous = combo->findData(m_SelectedServerName);
        if (previous >= 0) {
            combo->setCurrentIndex(previous);
            return true;
        }
    }
    combo->setCurrentIndex(0);
    if (combo->count() > 3) {
        m_SelectedServerName = combo->itemData(0).toString();
        return true;
    }
    m_SelectedServerName.clear();
    // With no server to fall back on, the box returns to the action the user picked, so Next runs
    // it again.
    combo->setCurrentIndex(combo->findData(value));
    return false;
}

bool CSpaceWizardPageBase::addWebDavServer(QString &name)
{
    if (!m_WebDavDialog)
        m_WebDavDialog = new CDialogEditWebDavDepot(this);
    const bool added = m_WebDavDialog->exec(QSharedPointer<CServer>()) == QDialog::Accepted || m_WebDavDialog->isSaved();
    if (added)
        name = m_WebDavDialog->getServerName();
    // The same dialog object serves the next call, so its state is cleared, but only after the
    // name has been read.
    m_WebDavDialog->clearState();
    return added;
}

bool CSpaceWizardPageBase::addPersonalServer(QString &name)
{
    if (!m_PersonalDialog)
        m_PersonalDialog = new CDialogEditZQPSDepot(this);
    const bool added = m_PersonalDialog->exec(QSharedPointer<CServer>()) == QDialog::Accepted
        || m_PersonalDialog->isSaved();
    if (added)
        name = m_PersonalDialog->getServerName();
    m_PersonalDialog->clearState();
    return added;
}

void CSpaceWizardPageBase::fillVersionsComboBox()
{
    QComboBox *combo = getVersionsComboBox();
    if (!combo)
        return;
    if (!m_VersionModel) {
        m_VersionModel = new CVersionNumberModel;
        combo->setModel(m_VersionModel);
        m_VersionValidator = new CVersionNumberValidator;
        combo->setValidator(m_VersionValidator);
    }
    // The box's own completer could finish a typed 1 to a listed 100.
    combo->setCompleter(nullptr);
    QList<int> counts = parseVersionCountList(sSettings()->getString(SettingID::ServerVersionCountList), CountSeparator);
    // A part that is no count (an older list could hold "7,000") is not offered.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [](int count) { return count != -1 && count < 1; }),
                 counts.end());
    // The default and the unlimited entry -1 join after the filter, so both can be chosen whatever
    // the saved list held.
    const int defaultCount = int(sSettings()->getInt(SettingID::DefaultServerVersionCount));
    if (!counts.contains(defaultCount))
        counts.append(defaultCount);
    if (!counts.contains(-1))
        counts.append(-1);
    // Compared as unsigned, -1 becomes 4294967295 and sorts first: 10, 100, -1 turns into -1, 100,
    // 10. Sorting also brings duplicates together, as std::unique needs.
    std::sort(counts.begin(), counts.end(), [](int a, int b) { return quint32(a) > quint32(b); });
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    combo->clear();
    for (int count : qAsConst(counts))
        combo->addItem(count == -1 ? CVersionNumberModel::unlimitedText() : QString::number(count));
    int index = -1;
    // Both sides are cut to 32 bits, so a default of -1 matches the unlimited row whether the
    // model reports -1 or 4294967295.
    for (int row = 0; row < combo->count() && index == -1; ++row)
        if (quint32(combo->model()->index(row, 0).data(Qt::UserRole).toLongLong()) == quint32(defaultCount))
            index = row;
    ZQ_ASSERT(index != -1);
    if (index == -1)
        index = combo->findText(CVersionNumberModel::unlimitedText());
    combo->setCurrentIndex(index);
}

// Returns -1 for unlimited and 0 when the text cannot be read as a count.
int CSpaceWizardPageBase::getVersionCount()
{
    QComboBox *combo = getVersionsComboBox();
    if (!combo || combo->currentText() == CVersionNumberModel::unlimitedText())
        return -1;
    int count = 0;
    if (!m_VersionValidator || !m_VersionValidator->readCount(combo->currentText(), &count))
        return 0;
    return count;
}

QString CSpaceWizardPageBase::versionCountProblem()
{
    QComboBox *combo = getVersionsComboBox();
    if (!m_VersionValidator || !combo)
        return QString();
    return m_VersionValidator->problem(combo->currentText());
}

void CSpaceWizardPageBase::storeVersionCountList()
{
    QComboBox *combo = getVersionsComboBox();
    if (!m_VersionModel || !combo)
        return;
    // With rows -1, 100, 10 and a typed 25, the setting becomes "-1, 100, 10, 25"; the next fill
    // puts it in order.
    QStringList counts;
    for (int row = 0; row < m_VersionModel->rowCount(); ++row) {
        const QString count = QString::number(int(quint32(m_VersionModel->index(row, 0).data(Qt::UserRole).toLongLong())));
        if (!counts.contains(count))
            counts << count;
    }
    // The typed count in plain digits, as the list is read back.
    const int typed = getVersionCount();
    if (typed > 0 && !counts.contains(QString::number(typed)))
        counts << QString::number(typed);
    if (!counts.contains(QStringLiteral("-1")))
        counts << QStringLiteral("-1");
    sSettings()->setSetting(SettingID::ServerVersionCountList, counts.join(CountSeparator));
}

// Text that is no number becomes 0, which fillVersionsComboBox() drops; an empty setting therefore
// yields a single 0. 4294967295 wraps to -1, the unlimited count.
QList<int> CSpaceWizardPageBase::parseVersionCountList(const QString &text, const QString &separator)
{
    QList<int> counts;
    for (const QString &part : text.split(separator))
        counts << int(part.toLongLong());
    return counts;
}

/*
 * Asks the user what to do with Spaces whose local database entries need repair, and stores the
 * answer as a new phase in their database rows. askRepair() builds the dialog, runs it modally and
 * reads m_Failed afterwards. The two buttons merely record a phase in m_Phase and accept; the
 * write follows in onFinished(), which Qt's finished signal calls for a rejected dialog as well as
 * for an accepted one. The form has to be built before the buttons are connected or the list is
 * filled, since both steps use the widgets held in ui.
 */
#include "gui/CDialogRepairSpaces.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/CSpace.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "misc/CPath.h"
#include "threading/logging/CLogStream.h"

namespace {

// The texts are looked up in the context DialogRepairSpaces, not under the class name that tr()
// would use. Text and disambiguation both belong to the lookup, so changing either can leave a
// text untranslated.
QString repairFormText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("DialogRepairSpaces", text, disambiguation);
}

// The restriction of Space lookups: the current registration once the
// registration-server client runs; during start-up none.
quint32 registrationRestriction()
{
    // A missing server object and one that has not started both give 0, the value that
    // fillSpaceList() passes to getSpace() as well.
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer && regServer->isStarted() ? regServer->getRegistrationID() : 0;
}

} // namespace

// m_Phase starts with the archive choice. Leaving with Escape touches neither button, yet
// onFinished() then still writes P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS for the listed Spaces.
CDialogRepairSpaces::CDialogRepairSpaces(const QList<quint32> &spaceIDs)
    : QDialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_SpaceIDs(spaceIDs)
    , m_Phase(CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS)
{
    setupForm();
    adjustSize();
    bool connect_result = connect(ui.pbtnRepairNow, &QPushButton::clicked, this, &CDialogRepairSpaces::onRepairNow);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pbtnRepairLater, &QPushButton::clicked, this, &CDialogRepairSpaces::onRepairLater);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &QDialog::finished, this, &CDialogRepairSpaces::onFinished);
    ZQ_ASSERT(connect_result);
    fillSpaceList();
}

// ok may be null. m_Failed is settled by onFinished() while the dialog runs, so it is read after
// exec() and before the delete. The dialog has no parent that would free it, hence the explicit
// delete.
int CDialogRepairSpaces::askRepair(bool *ok, const QList<quint32> &spaceIDs)
{
    if (ok)
        *ok = false;
    auto *dialog = new CDialogRepairSpaces(spaceIDs);
    dialog->setModal(true);
    const int result = CModalSeam::exec(*dialog);
    if (ok)
        *ok = !dialog->m_Failed;
    delete dialog;
    return result;
}

void CDialogRepairSpaces::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogRepairSpaces"));
    resize(380, 353);
    setMinimumSize(380, 300);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.HeaderFrame = FormBuilder::dialogHeader(this, "HeaderFrame", ui.lblHeaderHeadline, "lblHeaderHeadline",
                                               ui.lblHeaderIcon, "lblHeaderIcon",
                                               QStringLiteral(":/images/icons/images/error.png"),
                                               FormBuilder::PictureSide::Left);
    layout->addWidget(ui.HeaderFrame);

    ui.frameContentRepairSpaces = new QFrame(this);
    ui.frameContentRepairSpaces->setObjectName(QStringLiteral("frameContentRepairSpaces"));
    ui.frameContentRepairSpaces->setStyleSheet(QStringLiteral("#frameContentRepairSpaces{background-color: white;}"));
    auto *content = new QVBoxLayout(ui.frameContentRepairSpaces);
    ui.lblRepairSpacesInfoText = new QLabel(ui.frameContentRepairSpaces);
    ui.lblRepairSpacesInfoText->setObjectName(QStringLiteral("lblRepairSpacesInfoText"));
    ui.lblRepairSpacesInfoText->setMinimumHeight(70);
    ui.lblRepairSpacesInfoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui.lblRepairSpacesInfoText->setWordWrap(true);
    ui.lstwSpaces = new QListWidget(ui.frameContentRepairSpaces);
    ui.lstwSpaces->setObjectName(QStringLiteral("lstwSpaces"));
    ui.lstwSpaces->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.lstwSpaces->setSelectionMode(QAbstractItemView::NoSelection);
    ui.lstwSpaces->setDropIndicatorShown(false);
    content->addWidget(ui.lblRepairSpacesInfoText);
    content->addWidget(ui.lstwSpaces, 1);
    layout->addWidget(ui.frameContentRepairSpaces, 1);

    ui.BottomFrame = new QFrame(this);
    ui.BottomFrame->setObjectName(QStringLiteral("BottomFrame"));
    ui.BottomFrame->setFixedHeight(50);
    auto *footer = new QHBoxLayout(ui.BottomFrame);
    ui.pbtnRepairLater = new QPushButton(ui.BottomFrame);
    ui.pbtnRepairLater->setObjectName(QStringLiteral("pbtnRepairLater"));
    ui.pbtnRepairNow = new QPushButton(ui.BottomFrame);
    ui.pbtnRepairNow->setObjectName(QStringLiteral("pbtnRepairNow"));
    footer->addStretch(1);
    footer->addWidget(ui.pbtnRepairLater);
    footer->addWidget(ui.pbtnRepairNow);
    layout->addWidget(ui.BottomFrame);

    retranslateForm();
}

// Runs at the end of setupForm() and again on a language change, so the widgets must exist by
// then. The list entries come from Space paths and are left alone.
void CDialogRepairSpaces::retranslateForm()
{
    setWindowTitle(repairFormText("Repair Spaces Required", "SPACEFOLDER"));
    ui.lblHeaderHeadline->setText(repairFormText("Attention: Repair Spaces Required", "SPACEFOLDER"));
    ui.lblRepairSpacesInfoText->setText(
        repairFormText("Korvalink discovered a problem/inconsistency in the local database affecting one or more of your "
                 "Spaces. You can either repair them now automatically or archive them and repair them later manually "
                 "by restoring the affected Spaces.\n\nThe following Spaces needs to be repaired:\n",
                 "SPACEFOLDER"));
    ui.pbtnRepairLater->setText(repairFormText("Archive and repair later"));
    ui.pbtnRepairNow->setText(repairFormText("Repair now"));
}

// Here the lookup passes 0 instead of registrationRestriction(). An id without a row is skipped,
// whereas setSpacesPhase() treats it as a failure, so the list shown can be shorter than
// m_SpaceIDs.
void CDialogRepairSpaces::fillSpaceList()
{
    CDBAPI api;
    for (quint32 id : qAsConst(m_SpaceIDs)) {
        CDBQuery query = api.getSpace(id, 0);
        if (!query.next())
            continue;
        ui.lstwSpaces->addItem(CPath(query.getString(QStringLiteral("SpaceRoot"))).getName());
    }
}

void CDialogRepairSpaces::onRepairNow()
{
    m_Phase = CSpace::P_RECOVER_BACKUPFS;
    accept();
}

void CDialogRepairSpaces::onRepairLater()
{
    m_Phase = CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
    accept();
}

// The result code is not needed because m_Phase already holds the decision.
void CDialogRepairSpaces::onFinished(int dc)
{
    Q_UNUSED(dc)
    m_Failed = !setSpacesPhase(m_Phase);
}

// All listed Spaces get the phase in one transaction, or none does.
bool CDialogRepairSpaces::setSpacesPhase(quint32 phase)
{
    // An empty list trips the assertion; where that does not stop the program, it counts as
    // success because there is nothing to write.
    if (m_SpaceIDs.isEmpty()) {
        ZQ_ASSERT(!m_SpaceIDs.isEmpty());
        return true;
    }
    const quint32 restriction = registrationRestriction();
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    // The first missing row or failed write returns before commit(), so phases already set for
    // earlier ids in the list are not committed.
    for (quint32 id : qAsConst(m_SpaceIDs)) {
        CDBQuery query = api.getSpace(id, restriction);
        if (!query.next()) {
            ZQ_WARNING << "repair: no Space row for id" << id;
            return false;
        }
        // The shift keeps the option bits above bit 15 and drops the old phase below them: a
        // stored 0x00050003 gives options 5, and the 3 is lost. The options go on unshifted, with
        // PF_MoveFilesFromBackupInFS added, so those set earlier survive the change of phase.
        const quint32 options = query.value(QStringLiteral("Phase")).toUInt() >> 16;
        if (!api.setSpacePhase(id, phase, options | CSpace::PF_MoveFilesFromBackupInFS)) {
            ZQ_WARNING << "repair: the phase of Space" << id << "could not be written";
            return false;
        }
    }
    return transaction.commit();
}

// With the focus on Repair now, pressing Enter in the freshly shown dialog chooses the repair and
// not the archive.
void CDialogRepairSpaces::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui.pbtnRepairNow->setFocus();
}

void CDialogRepairSpaces::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}

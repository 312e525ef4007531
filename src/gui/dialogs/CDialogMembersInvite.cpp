/*
 * Builds the form in code, fills its combo box once during construction and passes the choice on
 * through m_SpaceID. Each entry carries the Space's name as text and its id as item data, so the
 * id can be read back without another look into the registry. An id of 0 stands for no choice and
 * ends the dialog as rejected. The form has to be set up first, because filling the list and
 * connecting the buttons use the widgets it creates.
 */
#include "gui/dialogs/CDialogMembersInvite.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "gui/CActionValidator.h"
#include "gui/GuiResources.h"
#include "threading/logging/CLogStream.h"

namespace {

// Looks texts up under the form's name. tr() would use the class name with its leading C as
// context and so miss translations filed under this one.
QString formText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("DialogMembersInvite", text, disambiguation);
}

} // namespace

CDialogMembersInvite::CDialogMembersInvite(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupForm();
    fillSpaces();
    if (!connect(ui.pshBtnCancel, &QPushButton::clicked, this, &QDialog::reject))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
    if (!connect(ui.pshBtnNext, &QPushButton::clicked, this, &CDialogMembersInvite::onNextClicked))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

// Creates the widgets and layouts of the form; each widget has a parent, so Qt deletes it together
// with the dialog.
void CDialogMembersInvite::setupForm()
{
    // Comes before the first ":/" path below, as Qt finds such files only once their resources are
    // registered.
    initGuiResources();
    setObjectName(QStringLiteral("DialogMembersInvite"));
    setWindowModality(Qt::ApplicationModal);
    resize(300, 175);
    // Minimum and maximum height are both 175, so the height is fixed while the width can grow
    // from 300.
    setMinimumSize(300, 175);
    setMaximumHeight(175);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    setWindowTitle(formText("Choose Space", "SPACEFOLDER"));
    // The selector matches the object name set above, which keeps the white background to the
    // dialog itself instead of passing it to its child widgets. Renaming the object would silently
    // drop the style.
    setStyleSheet(QStringLiteral("#DialogMembersInvite{background-color: white;}"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = new QFrame(this);
    ui.frameHeader->setObjectName(QStringLiteral("frameHeader"));
    auto *header = new QHBoxLayout(ui.frameHeader);
    ui.lblMembersInviteIcon = new QLabel(ui.frameHeader);
    ui.lblMembersInviteIcon->setObjectName(QStringLiteral("lblMembersInviteIcon"));
    ui.lblMembersInviteIcon->setFixedSize(40, 40);
    // Scales the image to the fixed 40 by 40 label, whatever its own size.
    ui.lblMembersInviteIcon->setScaledContents(true);
    ui.lblMembersInviteIcon->setPixmap(QPixmap(QStringLiteral(":/spaces/icons/spaces/space.png")));
    ui.lblMembersInviteHeadline = new QLabel(ui.frameHeader);
    ui.lblMembersInviteHeadline->setObjectName(QStringLiteral("lblMembersInviteHeadline"));
    ui.lblMembersInviteHeadline->setWordWrap(true);
    QFont bold = ui.lblMembersInviteHeadline->font();
    bold.setBold(true);
    ui.lblMembersInviteHeadline->setFont(bold);
    ui.lblMembersInviteHeadline->setText(
        formText("Please select the Space in which you would like to invite members.", "SPACEFOLDER"));
    header->addWidget(ui.lblMembersInviteIcon);
    header->addWidget(ui.lblMembersInviteHeadline, 1);
    layout->addWidget(ui.frameHeader);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(12, 4, 12, 4);
    ui.comboBox = new QComboBox(this);
    ui.comboBox->setObjectName(QStringLiteral("comboBox"));
    ui.comboBox->setFocusPolicy(Qt::StrongFocus);
    content->addWidget(ui.comboBox);
    content->addStretch(1);
    layout->addLayout(content, 1);

    ui.frameFooter = new QFrame(this);
    ui.frameFooter->setObjectName(QStringLiteral("frameFooter"));
    auto *footer = new QHBoxLayout(ui.frameFooter);
    footer->setObjectName(QStringLiteral("LayoutFooter"));
    footer->addStretch(1);
    ui.pshBtnCancel = new QPushButton(formText("Cancel"), ui.frameFooter);
    ui.pshBtnCancel->setObjectName(QStringLiteral("pshBtnCancel"));
    ui.pshBtnNext = new QPushButton(formText("OK"), ui.frameFooter);
    ui.pshBtnNext->setObjectName(QStringLiteral("pshBtnNext"));
    for (QPushButton *button : { ui.pshBtnCancel, ui.pshBtnNext })
        button->setFocusPolicy(Qt::StrongFocus);
    // Makes the Enter key trigger OK.
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    footer->addWidget(ui.pshBtnCancel);
    footer->addWidget(ui.pshBtnNext);
    layout->addWidget(ui.frameFooter);

    // Tab goes from the list to OK and then to Cancel, although Cancel stands to the left of OK.
    setTabOrder(ui.comboBox, ui.pshBtnNext);
    setTabOrder(ui.pshBtnNext, ui.pshBtnCancel);
}

// Spaces in the registry's order, each judged by the rules of its root
// folder entry (active, synchronised, online, the right to invite).
void CDialogMembersInvite::fillSpaces()
{
    ui.comboBox->clear();
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    QList<QPair<quint32, QString>> offered;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        // Both ids are copied while the Space is still locked, because they are needed after the
        // unlock below.
        const quint32 spaceID = space->getSpaceID();
        const quint32 rootID = space->getRootEntryID();
        space->unlock();
        // The name getter takes the Space's lock itself.
        if (CActionValidator(rootID).canInviteMembers())
            offered.append(qMakePair(spaceID, space->getName()));
    }
    // The entries are added after the walk has ended and keep its order.
    for (const auto &entry : qAsConst(offered))
        ui.comboBox->addItem(entry.second, QVariant::fromValue(entry.first));
    // On an empty list this selects nothing and the index stays -1; OK is then disabled below.
    ui.comboBox->setCurrentIndex(0);
    ui.comboBox->setFocus();
    ui.pshBtnNext->setEnabled(ui.comboBox->count() > 0);
}

void CDialogMembersInvite::onNextClicked()
{
    // An empty list gives 0 without asking for item data. OK is disabled in that case, but the
    // slot is public and can be called without the button.
    m_SpaceID = ui.comboBox->count() > 0 ? ui.comboBox->currentData(Qt::UserRole).toUInt() : 0;
    if (m_SpaceID != 0)
        accept();
    else
        reject();
}

void CDialogMembersInvite::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        reject();
    QDialog::keyPressEvent(event);
}

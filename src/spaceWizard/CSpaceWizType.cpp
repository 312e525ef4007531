/*
 * Offers the two ways to a Space and moves on as soon as one is picked. Picture, text and key lead
 * to the same two slots, which store the number of the page to go to and then click the hidden
 * Next button. getNextPageID() hands that number out.
 */
#include "spaceWizard/CSpaceWizType.h"

#include <QKeyEvent>

#include "gui/FormBuilder.h"
#include "threading/logging/CLogStream.h"

CSpaceWizType::CSpaceWizType(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceWizardPageBase(wizard, parent)
{
    ui.setupUi(this);
    // The desktop theme's pictures, as everywhere else: a Space, a new
    // folder and an opened one.
    setThemedPicture(ui.lblNoShow, QStringLiteral(":/spaces/icons/spaces/space.png"));
    ui.tBtnNewSpace->setIcon(FormBuilder::icon(QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_new_selected.png")));
    ui.tBtnExistingFolder->setIcon(FormBuilder::icon(QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_existing_selected.png")));
    bool connect_result = connect(ui.tBtnNewSpace, &QToolButton::clicked, this, &CSpaceWizType::chooseTypeNew);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.tBtnExistingFolder, &QToolButton::clicked, this, &CSpaceWizType::chooseTypeExisting);
    ZQ_ASSERT(connect_result);
    // An option's text chooses it as its picture does.
    connect_result = connect(ui.lblCreateNew, &CClickableLabel::clicked, this, &CSpaceWizType::chooseTypeNew);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lblChooseExisting, &CClickableLabel::clicked, this, &CSpaceWizType::chooseTypeExisting);
    ZQ_ASSERT(connect_result);
    setWebView(ui.webViewWizard);
    updateWebView();
    // Keeps Return from falling to Close as the dialog's default button.
    ui.pshBtnClose->setDefault(false);
    ui.pshBtnClose->setAutoDefault(false);
    setTabOrder(ui.tBtnNewSpace, ui.tBtnExistingFolder);
    setTabOrder(ui.tBtnExistingFolder, ui.pshBtnClose);
    setTabOrder(ui.pshBtnClose, ui.tBtnNewSpace);
}

void CSpaceWizType::chooseTypeNew()
{
    // Stored before the click, because click() emits its signal at once and the number has to be
    // in place by then.
    m_NextPageID = 1;
    ui.pshBtnNext->click();
}

void CSpaceWizType::chooseTypeExisting()
{
    m_NextPageID = 6;
    ui.pshBtnNext->click();
}

void CSpaceWizType::initPage()
{
    // A hidden button still answers click(), but a disabled one would not, so Next has to stay
    // enabled.
    ui.pshBtnNext->hide();
    updateWebView();
    setFocus();
}

void CSpaceWizType::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        ui.pshBtnClose->click();
        break;
    case Qt::Key_N:
        chooseTypeNew();
        break;
    case Qt::Key_E:
        chooseTypeExisting();
        break;
    default:
        event->ignore();
        break;
    }
}

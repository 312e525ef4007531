/*
 * Builds the dialog that asks for confirmation before Spaces are deleted; it deletes nothing
 * itself. The constructor creates the widgets through setupForm, connects them and leaves the
 * three option boxes hidden and unticked. The caller then hands its wording and the names to
 * setContent, shows the boxes it needs through the public ui struct and runs the dialog. The
 * outcome is a plain accept or reject, and the boxes hold the choices. The server box raises a
 * second question the moment the user ticks it.
 */
#include "gui/CDialogDeleteSpace.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "threading/logging/CLogStream.h"

namespace {

// Looks texts up in the translation context DialogDelete, whereas tr() in this class uses the
// context CDialogDeleteSpace. The disambiguation is part of the lookup key, so it must match the
// translation entry; without a match the source text is returned.
QString deleteSpaceFormText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("DialogDelete", text, disambiguation);
}

} // namespace

CDialogDeleteSpace::CDialogDeleteSpace(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Must come first: the connections and the loop below use the pointers it fills.
    setupForm();
    ui.pshButtonDeleteSpace->setText(tr("Delete"));
    // clicked is emitted for a user's click but not for setChecked, so the slot can untick the box
    // without raising its question again. The result goes through a variable to keep connect
    // outside the assert macro.
    bool connectionResult = connect(ui.chkBoxDeleteSpaceFromServer, &QCheckBox::clicked, this,
                                    &CDialogDeleteSpace::onChkBoxDeleteSpaceFromServerClicked);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshButtonDeleteSpace, &QPushButton::clicked, this, &QDialog::accept);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    ZQ_ASSERT(connectionResult);
    // A box the caller leaves hidden cannot be ticked by the user, so it still reads as unticked
    // afterwards.
    for (QCheckBox *option :
         { ui.chkBoxDeleteSpaceObservation, ui.chkBoxDeleteSpaceFromArchiv, ui.chkBoxDeleteSpaceFromServer }) {
        option->hide();
        option->setChecked(false);
    }
}

void CDialogDeleteSpace::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogDelete"));
    resize(432, 350);
    setMinimumWidth(300);
    setMinimumHeight(350);
    // Equal minimum and maximum fix the height at 350; only the width can change, from 300
    // upwards.
    setMaximumHeight(350);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Space names come from other members.
    ui.HeaderFrame = FormBuilder::dialogHeader(this, "HeaderFrame", ui.lblTextDeleteSpace, "lblTextDeleteSpace", ui.lblDeleteSpace, "lblDeleteSpace",
                                        QStringLiteral(":/spaces/icons/spaces/delete.png"));
    layout->addWidget(ui.HeaderFrame);

    auto *content = new QWidget(this);
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(20, 12, 20, 12);
    ui.chkBoxDeleteSpaceObservation = new QCheckBox(content);
    ui.chkBoxDeleteSpaceObservation->setObjectName(QStringLiteral("chkBoxDeleteSpaceObservation"));
    ui.chkBoxDeleteSpaceFromArchiv = new QCheckBox(content);
    ui.chkBoxDeleteSpaceFromArchiv->setObjectName(QStringLiteral("chkBoxDeleteSpaceFromArchiv"));
    ui.chkBoxDeleteSpaceFromServer = new QCheckBox(content);
    ui.chkBoxDeleteSpaceFromServer->setObjectName(QStringLiteral("chkBoxDeleteSpaceFromServer"));
    ui.liWtSpaces = new QListWidget(content);
    ui.liWtSpaces->setObjectName(QStringLiteral("liWtSpaces"));
    ui.liWtSpaces->setStyleSheet(QStringLiteral("#liWtSpaces{border: 1px solid #B0B8C4;}"));
    grid->addWidget(ui.chkBoxDeleteSpaceObservation, 0, 0);
    grid->addWidget(ui.chkBoxDeleteSpaceFromArchiv, 1, 0);
    grid->addWidget(ui.chkBoxDeleteSpaceFromServer, 2, 0);
    // The list spans rows 0 to 3 beside the boxes. Row 3 holds no box and takes the spare height,
    // which keeps the boxes together at the top.
    grid->addWidget(ui.liWtSpaces, 0, 1, 4, 1);
    grid->setRowStretch(3, 1);
    layout->addWidget(content, 1);

    ui.FooterLayout = new QFrame(this);
    ui.FooterLayout->setObjectName(QStringLiteral("FooterLayout"));
    ui.FooterLayout->setFixedHeight(50);
    ui.FooterLayout->setStyleSheet(QStringLiteral(
        "#FooterLayout{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E4E8EE, stop:1 #D0D6DE);}"));
    auto *footer = new QHBoxLayout(ui.FooterLayout);
    footer->addStretch(1);
    ui.pshButtonCancel = new QPushButton(ui.FooterLayout);
    ui.pshButtonCancel->setObjectName(QStringLiteral("pshButtonCancel"));
    ui.pshButtonDeleteSpace = new QPushButton(ui.FooterLayout);
    ui.pshButtonDeleteSpace->setObjectName(QStringLiteral("pshButtonDeleteSpace"));
    footer->addWidget(ui.pshButtonCancel);
    footer->addWidget(ui.pshButtonDeleteSpace);
    layout->addWidget(ui.FooterLayout);

    setTabOrder(ui.chkBoxDeleteSpaceObservation, ui.chkBoxDeleteSpaceFromArchiv);
    setTabOrder(ui.chkBoxDeleteSpaceFromArchiv, ui.chkBoxDeleteSpaceFromServer);
    setTabOrder(ui.chkBoxDeleteSpaceFromServer, ui.liWtSpaces);
    setTabOrder(ui.liWtSpaces, ui.pshButtonCancel);
    setTabOrder(ui.pshButtonCancel, ui.pshButtonDeleteSpace);
    // Comes last because it writes to widgets created throughout this method.
    retranslateForm();
}

void CDialogDeleteSpace::retranslateForm()
{
    setWindowTitle(deleteSpaceFormText("Delete Space", "SPACEFOLDER"));
    ui.lblTextDeleteSpace->setText(deleteSpaceFormText("Delete Space '%1'", "SPACEFOLDER"));
    ui.chkBoxDeleteSpaceObservation->setText(deleteSpaceFormText("Delete the Space folder", "SPACEFOLDER"));
    ui.chkBoxDeleteSpaceFromArchiv->setText(deleteSpaceFormText("Delete all cached Space data", "SPACEFOLDER"));
    ui.chkBoxDeleteSpaceFromServer->setText(deleteSpaceFormText("Delete Space on Server", "SPACEFOLDER"));
    ui.pshButtonCancel->setText(deleteSpaceFormText("Cancel"));
    ui.pshButtonDeleteSpace->setText(deleteSpaceFormText("Space deleted", "SPACEFOLDER"));
}

// Replaces the form's default texts. The question is shown as given, with no placeholder filled
// in, so the caller must pass the finished sentence.
void CDialogDeleteSpace::setContent(const QString &title, const QString &question, const QString &buttonText,
                                    const QStringList &names)
{
    setWindowTitle(title);
    ui.lblTextDeleteSpace->setText(question);
    ui.pshButtonDeleteSpace->setText(buttonText);
    // A single name leaves the list hidden, while two names show it. The items are added in both
    // cases, and addItems appends to what an earlier call put there.
    ui.liWtSpaces->setVisible(names.size() > 1);
    ui.liWtSpaces->addItems(names);
    ui.liWtSpaces->sortItems(Qt::AscendingOrder);
}

void CDialogDeleteSpace::onChkBoxDeleteSpaceFromServerClicked(bool checked)
{
    // The box already has its new state when this runs, so unticking needs no question.
    if (!checked)
        return;
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Warning, this, tr("Confirm delete Space from server", "SPACEFOLDER"),
        tr("Do you really want to delete the Space from the server?", "SPACEFOLDER"),
        QMessageBox::Ok | QMessageBox::Cancel);
    // Anything but OK takes the tick back, so the box stays ticked only after a confirmed
    // question.
    if (answer != QMessageBox::Ok)
        ui.chkBoxDeleteSpaceFromServer->setChecked(false);
}

void CDialogDeleteSpace::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}

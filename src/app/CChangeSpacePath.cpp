/*
 * Builds a small modal dialog that shows a folder path and lets the user choose whether a
 * subfolder is added to it. The constructor creates the widgets, connects them and ticks the check
 * box; setPath then supplies the folder. Both setPath and each change of the check box run
 * changePathText, which works out the label anew from m_Path and the box. The buttons only end the
 * dialog as accepted or rejected.
 */
#include "app/CChangeSpacePath.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "gui/StyleSheetSections.h"
#include "threading/logging/CLogStream.h"

namespace {

// Looks texts up under the form's name, while tr in this class uses the class name as context.
// Context and disambiguation are part of the lookup, so changing either loses the existing
// translation.
QString changePathFormText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("DialogSpacePathChange", text, disambiguation);
}

} // namespace

CChangeSpacePath::CChangeSpacePath(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Must come first: until it has run, the pointers in ui are null and there is nothing to
    // connect.
    setupForm();
    setModal(true);
    bool connResult = connect(ui.pshButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    ZQ_ASSERT(connResult);
    connResult = connect(ui.pshButtonAccept, &QPushButton::clicked, this, &QDialog::accept);
    ZQ_ASSERT(connResult);
    connResult = connect(ui.chkBoxCreateSpaceFolder, &QCheckBox::stateChanged, this, &CChangeSpacePath::changePathText);
    ZQ_ASSERT(connResult);
    // Done after the connection above, so that the change from unchecked to checked already runs
    // changePathText.
    ui.chkBoxCreateSpaceFolder->setChecked(true);
}

void CChangeSpacePath::setPath(const CPath &folder)
{
    m_Path = folder;
    changePathText();
}

// Adds the subfolder to a copy, so m_Path stays the picked folder and toggling the box never adds
// it twice. With an untranslated name, a picked "/data/docs" is shown as "/data/docs/Spaces" while
// the box is checked and as "/data/docs" otherwise.
void CChangeSpacePath::changePathText()
{
    CPath shown = m_Path;
    if (ui.chkBoxCreateSpaceFolder->isChecked())
        shown = m_Path.childPath(tr("Spaces", "SPACEFOLDER"));
    ui.lblChangedPath->setText(QDir::toNativeSeparators(shown.toString()));
}

void CChangeSpacePath::setupForm()
{
    // Runs before the form uses its icons, which are addressed by resource paths.
    initGuiResources();
    setObjectName(QStringLiteral("DialogSpacePathChange"));
    resize(424, 250);
    // The height is fixed after resize, so the user can change only the width, down to 300.
    setFixedHeight(250);
    setMinimumWidth(300);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    QPalette white = palette();
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
        white.setColor(role, Qt::white);
    setPalette(white);
    setStyleSheet(StyleSheetSections::styleSheet({QStringLiteral("Global")}));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The two label members are passed in to be set by the builder; the header label is already
    // used on the next line for its font.
    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lblSpacePathText, "lblSpacePathText",
                                               ui.lblCopyFilesIcon, "lblCopyFilesIcon",
                                               QStringLiteral(":/spaces/icons/spaces/space.png"),
                                               FormBuilder::PictureSide::Left);
    const QFont bold = ui.lblSpacePathText->font();
    layout->addWidget(ui.frameHeader);

    auto *content = new QGridLayout;
    content->setContentsMargins(20, 15, 20, 20);
    ui.lblChangedPath = new QLabel(this);
    ui.lblChangedPath->setObjectName(QStringLiteral("lblChangedPath"));
    // A folder name may contain characters that look like markup; as plain text they are shown
    // literally.
    ui.lblChangedPath->setTextFormat(Qt::PlainText);
    ui.lblChangedPath->setWordWrap(true);
    ui.lblChangedPath->setFont(bold);
    ui.lblChangedPath->setStyleSheet(StyleSheetSections::styleSheet({QStringLiteral("FontsTextActive")}));
    ui.lblChangedPath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui.lblChangePathInfo = new QLabel(this);
    ui.lblChangePathInfo->setObjectName(QStringLiteral("lblChangePathInfo"));
    ui.lblChangePathInfo->setWordWrap(true);
    ui.chkBoxCreateSpaceFolder = new QCheckBox(this);
    ui.chkBoxCreateSpaceFolder->setObjectName(QStringLiteral("chkBoxCreateSpaceFolder"));
    content->addWidget(ui.lblChangedPath, 0, 0);
    // Rows 1 and 3 hold no widget and serve as gaps of 10 pixels. The stretch on row 5 takes up
    // spare height, so the rows above stay together at the top.
    content->setRowMinimumHeight(1, 10);
    content->addWidget(ui.lblChangePathInfo, 2, 0);
    content->setRowMinimumHeight(3, 10);
    content->addWidget(ui.chkBoxCreateSpaceFolder, 4, 0);
    content->setRowStretch(5, 1);
    layout->addLayout(content, 1);

    ui.bottom = new QFrame(this);
    ui.bottom->setObjectName(QStringLiteral("bottom"));
    ui.bottom->setMinimumHeight(50);
    // The selector ties the gradient to the frame's object name. Without it the style would also
    // reach the buttons inside, and with another object name it would no longer match.
    ui.bottom->setStyleSheet(QStringLiteral(
        "#bottom{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E4E8EE, stop:1 #D0D6DE);}"));
    auto *buttons = new QHBoxLayout(ui.bottom);
    // The leading stretch pushes both buttons to the right edge.
    buttons->addStretch(1);
    ui.pshButtonCancel = new QPushButton(ui.bottom);
    ui.pshButtonCancel->setObjectName(QStringLiteral("pshButtonCancel"));
    ui.pshButtonAccept = new QPushButton(ui.bottom);
    ui.pshButtonAccept->setObjectName(QStringLiteral("pshButtonAccept"));
    buttons->addWidget(ui.pshButtonCancel);
    buttons->addWidget(ui.pshButtonAccept);
    layout->addWidget(ui.bottom);

    // The texts are set last, when all the widgets they belong to exist.
    setWindowTitle(changePathFormText("Change Space Path", "SPACEFOLDER"));
    ui.lblSpacePathText->setText(changePathFormText("Change Space Path", "SPACEFOLDER"));
    ui.lblChangePathInfo->setText(changePathFormText("Select the default Spaces folder", "SPACEFOLDER"));
    ui.chkBoxCreateSpaceFolder->setText(changePathFormText("Create Space Folder", "SPACEFOLDER"));
    ui.pshButtonCancel->setText(changePathFormText("Cancel"));
    ui.pshButtonAccept->setText(changePathFormText("Change"));
}

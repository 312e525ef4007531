/*
 * Asks the user what to do when a file to be copied meets one of the same name. The constructor
 * builds the form with general texts and connects the buttons; setFiles then describes both files
 * and works out the name for keeping both; ask runs the dialog modally. Each way out goes through
 * done with one of the R_ codes, and leaving by the keyboard or the window's close request counts
 * as cancelling. The check box for all conflicts does not affect the code, so it has to be read
 * separately.
 */
#include "app/CConflictDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CCopyDialog.h"
#include "gui/CGuiHelper.h"
#include "gui/CModalSeam.h"
#include "gui/GuiResources.h"
#include "gui/StyleSheetSections.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

namespace {

// Pixels of the button's width kept free of the folder text, as the icon and the padding need room
// too.
constexpr int ElideMargin = 100;
// Only a declaration, without a selector; each user wraps it in a rule for its own widget type.
const QString ActiveColour = QStringLiteral("color: #4a609b;");

// The form's texts are looked up under this context, while tr in the class uses the class name, so
// a text used in both ways needs a translation in each.
QString conflictFormText(const char *text)
{
    return QCoreApplication::translate("DialogCopyError", text);
}

// Plain text matters where file names are shown: a name with angle brackets appears as it is and
// is not taken for markup.
QLabel *wrappedLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The picture is the same for both files and does not depend on their type. The fixed height
// leaves room for the name and a description of three lines.
QCommandLinkButton *fileButton(QWidget *parent, const char *name)
{
    auto *button = new QCommandLinkButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(100);
    button->setIcon(QIcon(QStringLiteral(":/files/icons/files/korvalink/default_default.png")));
    button->setIconSize(QSize(48, 48));
    button->setStyleSheet(QStringLiteral("QCommandLinkButton{") + ActiveColour + QLatin1Char('}'));
    return button;
}

} // namespace

CConflictDialog::CConflictDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Creates the widgets, so it must run before the connections that use them.
    setupForm();
    bool connect_result = connect(ui.cobnNewVersion, &QAbstractButton::clicked, this, &CConflictDialog::onCreateNewVersion);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cobnNewFile, &QAbstractButton::clicked, this, &CConflictDialog::onCreateNewFile);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnDecline, &QAbstractButton::clicked, this, &CConflictDialog::onCancel);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnSkip, &QAbstractButton::clicked, this, &CConflictDialog::onSkip);
    ZQ_ASSERT(connect_result);
}

// Each button is named after its outcome: the one for a new version shows the file being copied,
// the one for a new file shows the file already there. Needs paths on the local disk, because
// showFile reads size and date from them.
void CConflictDialog::setFiles(const QString &sourcePath, const QString &targetPath, quint32 spaceID)
{
    showFile(ui.cobnNewVersion, sourcePath);
    showFile(ui.cobnNewFile, targetPath);
    // The free name is derived from the target and not from the source, since it is in the
    // target's folder that the name must be unused.
    m_NewName = CCopyDialog::getFreeFileName(CPath::fromLocalPath(targetPath), spaceID);
    // Replaces the general text from setupForm, in which the %1 is still unfilled.
    ui.lblNewVersionTextSub->setText(tr("The file you are copying will be renamed to \"%1\".\n"
                                        "This file will be left unchanged in the destination folder:")
                                         .arg(m_NewName));
}

void CConflictDialog::showFile(QCommandLinkButton *button, const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    // Measured from the button's width at the time of the call: a width of 410 leaves 310 pixels
    // for the folder, and a width below 100 gives 0 instead of a negative value.
    const int width = qMax(0, button->width() - ElideMargin);
    // Elided in the middle, so that both the start of the path and the innermost folder stay
    // readable; the tool tip set below has the full path.
    const QString shownFolder = button->fontMetrics().elidedText(folder, Qt::ElideMiddle, width);
    button->setText(info.fileName());
    // The arguments fill the markers in ascending order, so the folder goes to %2, the size to %3
    // and the date to %4. Passing them in one call matters: with chained calls, a folder name
    // containing "%3" would be taken for a marker.
    button->setDescription(tr("%2\nSize: %3\nDate modified: %4")
                               .arg(shownFolder, CGuiHelper::sizeToString(info.size(), 1),
                                    CGuiHelper::formatDateTime(info.lastModified())));
    button->setToolTip(folder);
}

// Clears the check box on every call, so a tick from an earlier question is not carried over and a
// hidden box always reads as unchecked.
int CConflictDialog::ask(bool showApplyToAll)
{
    ui.chkBoxForAll->setVisible(showApplyToAll);
    ui.chkBoxForAll->setChecked(false);
    return CModalSeam::exec(*this);
}

void CConflictDialog::onCreateNewVersion()
{
    // done closes the dialog and sets the result in one step; the other three answers work the
    // same way with their own codes.
    done(R_NewVersion);
}

void CConflictDialog::onCreateNewFile()
{
    done(R_NewFile);
}

void CConflictDialog::onCancel()
{
    done(R_Cancel);
}

void CConflictDialog::onSkip()
{
    done(R_Skip);
}

// The Escape key ends up here. Without this override the result would be the general
// QDialog::Rejected and not the dialog's own code.
void CConflictDialog::reject()
{
    done(R_Cancel);
}

// Handles closing the window itself and does not call the base class, so the result is set here
// before the event is accepted.
void CConflictDialog::closeEvent(QCloseEvent *event)
{
    done(R_Cancel);
    event->accept();
}

void CConflictDialog::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogCopyError"));
    resize(490, 520);
    // Height is fixed and width has a lower limit, so the dialog can only grow sideways, which
    // gives long texts more room.
    setFixedHeight(520);
    setMinimumWidth(490);
    setStyleSheet(StyleSheetSections::styleSheet({QStringLiteral("Global")}));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = new QFrame(this);
    ui.frameHeader->setObjectName(QStringLiteral("frameHeader"));
    ui.frameHeader->setFixedHeight(65);
    // Bound to the object name, so that the gradient and the border stay on the frame and do not
    // spread to the labels inside it.
    ui.frameHeader->setStyleSheet(QStringLiteral(
        "#frameHeader{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(243,243,243), "
        "stop:1 rgb(230,230,230)); border-bottom: 1px solid #999;}"));
    auto *header = new QHBoxLayout(ui.frameHeader);
    ui.lblCopyFilesIcon = new QLabel(ui.frameHeader);
    ui.lblCopyFilesIcon->setObjectName(QStringLiteral("lblCopyFilesIcon"));
    ui.lblCopyFilesIcon->setMaximumSize(48, 48);
    ui.lblCopyFilesIcon->setScaledContents(true);
    ui.lblCopyFilesIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/copy_error.png")));
    auto *headerTexts = new QVBoxLayout;
    ui.lblCopyFilesText = wrappedLabel(ui.frameHeader, "lblCopyFilesText");
    // Taken from a label so that only the weight differs from the normal font; the two headings in
    // the content area use it as well.
    QFont bold = ui.lblCopyFilesText->font();
    bold.setBold(true);
    ui.lblCopyFilesText->setFont(bold);
    ui.lblCopyFilesTextSub = wrappedLabel(ui.frameHeader, "lblCopyFilesTextSub");
    headerTexts->addWidget(ui.lblCopyFilesText);
    headerTexts->addWidget(ui.lblCopyFilesTextSub);
    header->addWidget(ui.lblCopyFilesIcon);
    header->addLayout(headerTexts, 1);
    layout->addWidget(ui.frameHeader);

    ui.ContentBackground = new QFrame(this);
    ui.ContentBackground->setObjectName(QStringLiteral("ContentBackground"));
    ui.ContentBackground->setStyleSheet(QStringLiteral("#ContentBackground{background-color: #FFFFFF;}"));
    auto *content = new QVBoxLayout(ui.ContentBackground);
    content->setContentsMargins(20, 15, 20, 15);
    ui.lblReplaceText = wrappedLabel(ui.ContentBackground, "lblReplaceText");
    ui.lblReplaceText->setFont(bold);
    ui.lblReplaceText->setStyleSheet(QStringLiteral("QLabel{") + ActiveColour + QLatin1Char('}'));
    ui.lblCopyFilesTextSubHeader = wrappedLabel(ui.ContentBackground, "lblCopyFilesTextSubHeader");
    ui.cobnNewVersion = fileButton(ui.ContentBackground, "cobnNewVersion");
    ui.lblNewVersionText = wrappedLabel(ui.ContentBackground, "lblNewVersionText");
    ui.lblNewVersionText->setFont(bold);
    ui.lblNewVersionText->setStyleSheet(QStringLiteral("QLabel{") + ActiveColour + QLatin1Char('}'));
    ui.lblNewVersionTextSub = wrappedLabel(ui.ContentBackground, "lblNewVersionTextSub");
    ui.cobnNewFile = fileButton(ui.ContentBackground, "cobnNewFile");
    // Fits the smallest dialog: 490 less the side margins of 20 each leaves 450.
    ui.cobnNewFile->setMinimumWidth(410);
    // The order of this list is the order on screen, with each heading above the button it
    // explains. The casts give the list one element type, without which the loop would not
    // compile.
    for (QWidget *widget : {static_cast<QWidget *>(ui.lblReplaceText), static_cast<QWidget *>(ui.lblCopyFilesTextSubHeader),
                            static_cast<QWidget *>(ui.cobnNewVersion), static_cast<QWidget *>(ui.lblNewVersionText),
                            static_cast<QWidget *>(ui.lblNewVersionTextSub), static_cast<QWidget *>(ui.cobnNewFile)})
        content->addWidget(widget);
    // Takes up spare height below the widgets, so they stay together at the top.
    content->addStretch(1);
    layout->addWidget(ui.ContentBackground, 1);

    ui.bottom = new QFrame(this);
    ui.bottom->setObjectName(QStringLiteral("bottom"));
    ui.bottom->setFixedHeight(50);
    ui.bottom->setStyleSheet(QStringLiteral(
        "#bottom{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d6d6d6, stop:1 #bebebe); "
        "border-top: 1px solid #999;}"));
    auto *buttons = new QHBoxLayout(ui.bottom);
    ui.chkBoxForAll = new QCheckBox(ui.bottom);
    ui.chkBoxForAll->setObjectName(QStringLiteral("chkBoxForAll"));
    ui.pshBtnDecline = new QPushButton(ui.bottom);
    ui.pshBtnDecline->setObjectName(QStringLiteral("pshBtnDecline"));
    ui.pshBtnSkip = new QPushButton(ui.bottom);
    ui.pshBtnSkip->setObjectName(QStringLiteral("pshBtnSkip"));
    buttons->addWidget(ui.chkBoxForAll);
    // Separates the check box on the left from the buttons on the right, also while the box is
    // hidden.
    buttons->addStretch(1);
    buttons->addWidget(ui.pshBtnDecline);
    buttons->addWidget(ui.pshBtnSkip);
    layout->addWidget(ui.bottom);

    setWindowTitle(conflictFormText("Resolve Name Conflict"));
    ui.lblCopyFilesText->setText(conflictFormText("There is already a file of the same name in this place."));
    ui.lblCopyFilesTextSub->setText(conflictFormText("Click the file you want to keep"));
    ui.lblReplaceText->setText(conflictFormText("Copy and Create a new version"));
    ui.lblCopyFilesTextSubHeader->setText(
        conflictFormText("Replace the file in the destination folder with with the file you are copying."));
    ui.lblNewVersionText->setText(conflictFormText("Copy, but keep both files"));
    // Shown with a literal %1 until setFiles puts in the text with the name.
    ui.lblNewVersionTextSub->setText(conflictFormText("The file you are copying will be renamed to \"%1\".\n"
                                              "This file will be left unchanged in the destination folder:"));
    ui.cobnNewVersion->setText(conflictFormText("File to import"));
    ui.cobnNewFile->setText(conflictFormText("Existing file"));
    ui.chkBoxForAll->setText(conflictFormText("Apply to all conflicts"));
    ui.pshBtnDecline->setText(conflictFormText("Cancel"));
    ui.pshBtnSkip->setText(conflictFormText("Skip"));
}

/*
 * Builds the about form in code, fills in version and distributor, and shows the outcome of an
 * update check run by the CDialogUpdate passed in. The constructor lays out the form first,
 * because both the result slot and the rotating icon work on its labels. It then connects to
 * doRequestFinished, schedules the check and starts the animation. The result comes back through
 * onUpdateRequestFinished, which ends the animation and replaces the waiting text. The visibility
 * of lblUpdateIcon doubles as the "check still pending" state that retranslateForm reads.
 */
#include "gui/CDialogInfo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeLine>
#include <QTimer>
#include <QVBoxLayout>

#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "core/CGlobal.h"
#include "gui/CDialogUpdate.h"
#include "gui/CRotateImage.h"
#include "gui/GuiResources.h"
#include "misc/CClientVersion.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// Looks texts up in the context "aboutInfo", which has to match the context in the translation
// files, or the English source text is shown.
QString infoFormText(const char *text)
{
    return QCoreApplication::translate("aboutInfo", text);
}

const int BusyIcon = 121;
const int LinearCurve = 3; // the time line's linear curve shape

} // namespace

CDialogInfo::CDialogInfo(CDialogUpdate *updateDialog, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupForm();
    ZQ_ASSERT(updateDialog);
    // Without an update dialog no check is scheduled, but version and distributor are still filled
    // in below.
    if (updateDialog) {
        const bool connect_result = connect(updateDialog, &CDialogUpdate::doRequestFinished, this,
                                            &CDialogInfo::onUpdateRequestFinished);
        ZQ_ASSERT(connect_result);
        scheduleCheck(updateDialog);
    }
    m_RotateImage = new CRotateImage(ui.lblUpdateIcon, sAppIcons()->getPixmap(BusyIcon), LinearCurve, 3600);
    // QTimeLine::start() on a running time line just logs a warning, hence the test of the state.
    if (m_RotateImage->timeLine()->state() != QTimeLine::Running)
        m_RotateImage->timeLine()->start();
    ui.lblVersionText->setText(CClientVersion().toString());
    // Read once here, so a distributor that changes while the dialog is open does not show until
    // it is opened again.
    ui.lblDistributorText->setText(sRegServer()->getDistributor());
}

CDialogInfo::~CDialogInfo()
{
    // Deleted here while lblUpdateIcon still exists; the child labels go later, in the QWidget
    // destructor.
    delete m_RotateImage;
}

// The check runs in the update dialog CheckDelayMs after opening (on the
// program's clock), also when this dialog has been closed by then.
void CDialogInfo::scheduleCheck(CDialogUpdate *updateDialog)
{
    // The update dialog is both parent of the timer and context of the lambda, so the timer and
    // the captured pointers cannot outlive it. Nothing of CDialogInfo is captured.
    auto *timer = new QTimer(updateDialog);
    timer->setInterval(100);
    // Each 100 ms tick compares the clock with this moment. Opened at 10000, the check is due at
    // 13000: a tick at 12950 returns, the one at 13050 runs it.
    const qint64 due = CClock::monotonicNow() + CheckDelayMs;
    QObject::connect(timer, &QTimer::timeout, updateDialog, [timer, updateDialog, due] {
        if (CClock::monotonicNow() < due)
            return;
        // Stopped before the check, so that no further tick can start a second one. The timer is
        // sending this very signal, so it is released with deleteLater() rather than delete.
        timer->stop();
        timer->deleteLater();
        updateDialog->onCheckForUpdates();
    });
    timer->start();
}

void CDialogInfo::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("aboutInfo"));
    setFixedSize(400, 500);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Returns the widget with its own type, so that creating, naming and storing fit in one
    // expression. The style sheets below select by these names.
    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };

    ui.frameInfo = named(new QFrame(this), "frameInfo");
    // The #frameInfo selector keeps the white background to the frame itself; a bare rule would
    // reach its child label too.
    ui.frameInfo->setStyleSheet(QStringLiteral("#frameInfo{background-color: white;}"));
    auto *top = new QHBoxLayout(ui.frameInfo);
    ui.lblTopIcon = named(new QLabel(ui.frameInfo), "lblTopIcon");
    ui.lblTopIcon->setFixedSize(140, 30);
    ui.lblTopIcon->setScaledContents(true);
    ui.lblTopIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/logo/korvalink_logo.png")));
    top->addWidget(ui.lblTopIcon);
    top->addStretch(1);
    layout->addWidget(ui.frameInfo);

    ui.Update = named(new QFrame(this), "Update");
    ui.Update->setStyleSheet(QStringLiteral(
        "#Update{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1c3d6e, stop:1 #0d2247);}"
        "#lblUpdateInfo{color: white;}"));
    auto *strip = new QHBoxLayout(ui.Update);
    ui.lblUpdateIcon = named(new QLabel(ui.Update), "lblUpdateIcon");
    ui.lblUpdateIcon->setFixedSize(20, 20);
    ui.lblUpdateIcon->setScaledContents(true);
    ui.lblUpdateIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/busy_top.png")));
    ui.lblUpdateInfo = named(new QLabel(ui.Update), "lblUpdateInfo");
    strip->addWidget(ui.lblUpdateIcon);
    strip->addWidget(ui.lblUpdateInfo, 1);
    layout->addWidget(ui.Update);

    ui.frameVersion = named(new QFrame(this), "frameVersion");
    auto *version = new QGridLayout(ui.frameVersion);
    QFont bold = font();
    bold.setBold(true);
    const QString accent = QStringLiteral("color: #1c5fa8;");
    ui.lblVersion = named(new QLabel(ui.frameVersion), "lblVersion");
    ui.lblVersion->setFont(bold);
    ui.lblVersion->setStyleSheet(accent);
    ui.lblVersionText = named(new QLabel(ui.frameVersion), "lblVersionText");
    ui.lblVersionText->setFont(bold);
    ui.lblVersionText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui.lblVersionText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui.lblDistributorHeadline = named(new QLabel(ui.frameVersion), "lblDistributorHeadline");
    ui.lblDistributorHeadline->setStyleSheet(accent);
    ui.lblDistributorText = named(new QLabel(QStringLiteral("VQXN"), ui.frameVersion), "lblDistributorText");
    // The distributor comes from outside this dialog, so any markup in it is shown literally.
    ui.lblDistributorText->setTextFormat(Qt::PlainText);
    ui.lblDistributorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    version->addWidget(ui.lblVersion, 0, 0);
    version->addWidget(ui.lblVersionText, 0, 1);
    version->addWidget(ui.lblDistributorHeadline, 1, 0);
    version->addWidget(ui.lblDistributorText, 1, 1);
    version->setColumnStretch(1, 1);
    // Row 2 is empty and takes the spare height, which keeps the two text rows together at the
    // top.
    version->setRowStretch(2, 1);
    layout->addWidget(ui.frameVersion, 1);

    ui.Footer = named(new QFrame(this), "Footer");
    auto *footer = new QVBoxLayout(ui.Footer);
    ui.lblCopyrightText = named(new QLabel(ui.Footer), "lblCopyrightText");
    QFont small = font();
    // A 10 point dialog font gives 8.5 points here.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    ui.lblCopyrightText->setFont(small);
    ui.lblCopyrightText->setTextFormat(Qt::AutoText);
    ui.lblCopyrightText->setWordWrap(true);
    ui.lblCopyrightText->setOpenExternalLinks(true);
    ui.lblCopyrightText->setTextInteractionFlags(Qt::TextBrowserInteraction);
    footer->addWidget(ui.lblCopyrightText);
    layout->addWidget(ui.Footer);
    retranslateForm();
}

void CDialogInfo::retranslateForm()
{
    setWindowTitle(infoFormText("Info"));
    // isVisibleTo() is true before the dialog is shown, as long as the icon was not hidden itself.
    // After a result the icon is hidden, so a language change leaves the result text alone.
    if (ui.lblUpdateIcon->isVisibleTo(this))
        ui.lblUpdateInfo->setText(infoFormText("Checking for Updates..."));
    ui.lblVersion->setText(infoFormText("Version"));
    ui.lblDistributorHeadline->setText(infoFormText("Distributor:"));
    ui.lblCopyrightText->setText(infoFormText("Korvalink keeps your Spaces encrypted and in step on every device of "
                                          "their members.<br>Copyright \u00a9 The Korvalink developers."));
}

// Runs for every doRequestFinished of the update dialog, whoever started that check. An empty
// message hides the text label too, leaving a bare strip.
void CDialogInfo::onUpdateRequestFinished(const QString &message)
{
    m_RotateImage->timeLine()->stop();
    ui.lblUpdateIcon->hide();
    ui.lblUpdateInfo->setVisible(!message.isEmpty());
    ui.lblUpdateInfo->setText(message);
}

void CDialogInfo::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}

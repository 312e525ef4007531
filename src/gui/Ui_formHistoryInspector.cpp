/*
 * Builds the two event forms of the inspector in code and sets their captions. Each setupUi keeps
 * one order: setupFrame makes the frame, the group box and gridLayout, setupCommonRows fills rows
 * 0 to 2, the form adds its own rows from 3, and setupTimeRows continues after them. Tab order and
 * retranslateUi come last, because both need the finished widgets. The steps share the struct's
 * pointers, which stay null until the step that assigns them. Row numbers are plain constants, so
 * a row added to one form shifts the later numbers in its setupUi.
 */
#include "gui/Ui_formHistoryInspector.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/CElidedLabel.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/FormBuilder.h"

using namespace FormBuilder;

namespace {

// The label starts without text; its words come from retranslateCommon or a form's retranslateUi,
// so a new caption needs a line there too.
QLabel *caption(QWidget *parent, const char *name)
{
    QLabel *label = make<QLabel>(parent, name);
    label->setStyleSheet(sheet({ QStringLiteral("FontsTextActive") }));
    return label;
}

// A value from the history: selectable, wrapped, never a link.
CElidedLabel *value(QWidget *parent, const char *name)
{
    CElidedLabel *label = make<CElidedLabel>(parent, name);
    setPeerText(label, false);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Has to run first, since the row functions put their widgets into the grpBoxEvent and gridLayout
// assigned here. The size is a starting size; both forms share the height of 226 and differ in
// width.
void Ui_formHistoryInspectorEventCommon::setupFrame(QWidget *form, const char *formName, const char *frameName,
                                                    int width)
{
    form->setObjectName(QString::fromLatin1(formName));
    form->resize(width, 226);
    form->setStyleSheet(sheet({ QStringLiteral("Global") }));
    verticalLayout = vbox(form, "verticalLayout");
    frame = make<QFrame>(form, frameName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(sheet({ QStringLiteral("HistoryBackgroundFrame") }));
    verticalLayout->addWidget(frame);
    verticalLayout_2 = vbox(frame, "verticalLayout_2", 5, 5, 10, 5, 5);
    grpBoxEvent = make<QGroupBox>(frame, "grpBoxEvent");
    grpBoxEvent->setFlat(true);
    verticalLayout_2->addWidget(grpBoxEvent);
    gridLayout = grid(grpBoxEvent, "gridLayout", 5, 5, 0, 5, 2, 2);
}

// Takes rows 0 to 2: a spacer that keeps the content off the top, icon with event type, and Space.
// The forms' own rows therefore begin at 3.
void Ui_formHistoryInspectorEventCommon::setupCommonRows()
{
    gridLayout->addItem(spacer(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);
    lblIcon = make<QLabel>(grpBoxEvent, "lblIcon");
    setFixed(lblIcon, 25, 25);
    lblIcon->setScaledContents(true);
    gridLayout->addWidget(lblIcon, 1, 0);
    lblEventType = value(grpBoxEvent, "lblEventType");
    lblEventType->setStyleSheet(sheet({ QStringLiteral("FontsTextActive") }));
    gridLayout->addWidget(lblEventType, 1, 1);
    lblSpace = caption(grpBoxEvent, "lblSpace");
    gridLayout->addWidget(lblSpace, 2, 0);
    ledSpace = value(grpBoxEvent, "ledSpace");
    gridLayout->addWidget(ledSpace, 2, 1);
}

// Uses five rows counted up from row: called with 6 it fills 6 to 10, with 5 it fills 5 to 9.
// prgBarProgress is created here but not put into the grid, because one form pairs it with a
// button; the caller must place it in the last of these rows, beside lblProgress.
void Ui_formHistoryInspectorEventCommon::setupTimeRows(int row)
{
    lblCreationTime = caption(grpBoxEvent, "lblCreationTime");
    gridLayout->addWidget(lblCreationTime, row, 0);
    ledCreationTime = value(grpBoxEvent, "ledCreationTime");
    gridLayout->addWidget(ledCreationTime, row++, 1);
    lblChangeTime = caption(grpBoxEvent, "lblChangeTime");
    gridLayout->addWidget(lblChangeTime, row, 0);
    ledChangeTime = value(grpBoxEvent, "ledChangeTime");
    gridLayout->addWidget(ledChangeTime, row++, 1);
    lblStatus = caption(grpBoxEvent, "lblStatus");
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(lblStatus, row, 0);
    ledStatus = value(grpBoxEvent, "ledStatus");
    ledStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(ledStatus, row++, 1);
    // Spans both columns. Markup is interpreted here, so code that sets this text has to escape
    // the names and paths it inserts.
    lblErrorText = make<QLabel>(grpBoxEvent, "lblErrorText");
    lblErrorText->setTextFormat(Qt::RichText);
    lblErrorText->setWordWrap(true);
    lblErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblErrorText->setOpenExternalLinks(false);
    gridLayout->addWidget(lblErrorText, row++, 0, 1, 2);
    lblProgress = caption(grpBoxEvent, "lblProgress");
    gridLayout->addWidget(lblProgress, row, 0);
    prgBarProgress = make<CMacStyleSheetProgressBar>(grpBoxEvent, "prgBarProgress");
    setHeight(prgBarProgress, 15);
    prgBarProgress->setValue(0);
    prgBarProgress->setInvertedAppearance(false);
    // %p becomes the percentage and the second % is printed as it is: 30 in a range of 0 to 100
    // shows as 30%.
    prgBarProgress->setFormat(QStringLiteral("%p%"));
    prgBarProgress->setStyleSheet(sheet({ QStringLiteral("FontColorWhite") }));
}

// The same source texts are looked up under each form's own context, so a translation is needed in
// both. lblProgress is left to the forms, whose source texts differ by a trailing blank and are
// therefore separate keys.
void Ui_formHistoryInspectorEventCommon::retranslateCommon(const char *context)
{
    grpBoxEvent->setTitle(QCoreApplication::translate(context, "Date and Time"));
    lblIcon->setText(QCoreApplication::translate(context, "ICON"));
    lblEventType->setText(QCoreApplication::translate(context, "Space:", "SPACEFOLDER"));
    lblSpace->setText(QCoreApplication::translate(context, "Space:", "SPACEFOLDER"));
    lblCreationTime->setText(QCoreApplication::translate(context, "Event created:"));
    lblChangeTime->setText(QCoreApplication::translate(context, "Event changed:"));
    lblStatus->setText(QCoreApplication::translate(context, "Status:"));
}

void Ui_formHistoryInspectorNewVersionEvent::setupUi(QWidget *form)
{
    setupFrame(form, "formHistoryInspectorNewVersionEvent", "frameHistoryInspectorNewVersionEvent", 373);
    // Added after the group box that setupFrame put in, so it lies below it.
    verticalLayout_2->addItem(vStretch());
    setupCommonRows();
    lblPath = caption(grpBoxEvent, "lblPath");
    gridLayout->addWidget(lblPath, 3, 0);
    ledPath = value(grpBoxEvent, "ledPath");
    gridLayout->addWidget(ledPath, 3, 1);
    // Despite its name this is the caption of ledUser; retranslateUi gives it the text "User:".
    lblFiles = caption(grpBoxEvent, "lblFiles");
    gridLayout->addWidget(lblFiles, 4, 0);
    ledUser = value(grpBoxEvent, "ledUser");
    gridLayout->addWidget(ledUser, 4, 1);
    lblFileSize = caption(grpBoxEvent, "lblFileSize");
    gridLayout->addWidget(lblFileSize, 5, 0);
    ledFileSize = value(grpBoxEvent, "ledFileSize");
    gridLayout->addWidget(ledFileSize, 5, 1);
    setupTimeRows(6);
    // Created without a parent; addLayout below hands it to gridLayout. Row 10 is the progress row
    // of setupTimeRows(6), so bar and button share the cell beside lblProgress.
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(5);
    horizontalLayout->addWidget(prgBarProgress);
    puBnPause = make<QPushButton>(grpBoxEvent, "puBnPause");
    puBnPause->setStyleSheet(sheet({ QStringLiteral("HistoryCancelButton") }));
    horizontalLayout->addWidget(puBnPause);
    gridLayout->addLayout(horizontalLayout, 10, 1);
    // Each call puts the second widget right after the first, so the pairs must be made from front
    // to back.
    QWidget::setTabOrder(ledSpace, ledPath);
    QWidget::setTabOrder(ledPath, ledUser);
    QWidget::setTabOrder(ledUser, ledFileSize);
    QWidget::setTabOrder(ledFileSize, ledCreationTime);
    QWidget::setTabOrder(ledCreationTime, ledStatus);
    retranslateUi(form);
}

void Ui_formHistoryInspectorNewVersionEvent::retranslateUi(QWidget *form)
{
    const char *context = "formHistoryInspectorNewVersionEvent";
    form->setWindowTitle(QCoreApplication::translate(context, "Form"));
    retranslateCommon(context);
    lblPath->setText(QCoreApplication::translate(context, "Path:"));
    lblFiles->setText(QCoreApplication::translate(context, "User:"));
    lblFileSize->setText(QCoreApplication::translate(context, "File Size:"));
    lblProgress->setText(QCoreApplication::translate(context, "Progress:"));
}

void Ui_formHistoryInspectorUserEvent::setupUi(QWidget *form)
{
    setupFrame(form, "formHistoryInspectorUserEvent", "frameHistoryInspectorUserEvent", 362);
    setupCommonRows();
    lblUser = caption(grpBoxEvent, "lblUser");
    gridLayout->addWidget(lblUser, 3, 0);
    ledUser = value(grpBoxEvent, "ledUser");
    gridLayout->addWidget(ledUser, 3, 1);
    lblBy = caption(grpBoxEvent, "lblBy");
    gridLayout->addWidget(lblBy, 4, 0);
    ledBy = value(grpBoxEvent, "ledBy");
    gridLayout->addWidget(ledBy, 4, 1);
    // Two own rows, 3 and 4, so the time rows start at 5 and the progress bar belongs in row 9.
    setupTimeRows(5);
    gridLayout->addWidget(prgBarProgress, 9, 1);
    QWidget::setTabOrder(ledSpace, ledUser);
    QWidget::setTabOrder(ledUser, ledBy);
    QWidget::setTabOrder(ledBy, ledCreationTime);
    QWidget::setTabOrder(ledCreationTime, ledStatus);
    retranslateUi(form);
}

void Ui_formHistoryInspectorUserEvent::retranslateUi(QWidget *form)
{
    const char *context = "formHistoryInspectorUserEvent";
    form->setWindowTitle(QCoreApplication::translate(context, "Form"));
    retranslateCommon(context);
    lblUser->setText(QCoreApplication::translate(context, "User:"));
    lblBy->setText(QCoreApplication::translate(context, "By:"));
    lblProgress->setText(QCoreApplication::translate(context, "Progress: "));
}

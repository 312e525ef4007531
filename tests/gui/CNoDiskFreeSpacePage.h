/*
 * Builds the page from top to bottom as one widget tree: a header row with navigation buttons, an
 * info text, a grid of four values, a usage bar, a second text and a settings button. Widgets that
 * show values or take clicks get object names, by which findChild() can reach them, and the value
 * labels start out empty.
 */
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "gui/CMacStyleSheetProgressBar.h"
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The low-disk-space page as the main window's form holds it (same object
// names and captions), built into a widget for the warning's tests.
inline QWidget *buildNoDiskFreeSpacePage(QWidget *parent)
{
    // Everything below hangs on this widget, so deleting it frees the whole page. With a null
    // parent the caller has to do that.
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("widgetNoDiskFreeSpace"));
    auto *layout = new QVBoxLayout(page);
    auto *navi = new QFrame(page);
    navi->setObjectName(QStringLiteral("frameNoDiskFreeSpaceHeaderNavi"));
    auto *naviLayout = new QHBoxLayout(navi);
    // Returns the widget it has named, so that creating, naming and adding fit in one expression.
    // The result is a plain QWidget, which is why some callers cast it back.
    auto named = [](QWidget *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    naviLayout->addWidget(named(new QLabel(navi), "lblNoDiskFreeSpaceNaviInfo"));
    naviLayout->addStretch(1);
    naviLayout->addWidget(named(new QPushButton(QStringLiteral("<"), navi), "pshBtnNoDiskFreeSpacePrevious"));
    naviLayout->addWidget(named(new QPushButton(QStringLiteral(">"), navi), "pshBtnNoDiskFreeSpaceNext"));
    naviLayout->addWidget(named(new QToolButton(navi), "tBtnNoDiskFreeSpaceClose"));
    layout->addWidget(navi);
    auto *info = static_cast<QLabel *>(named(new QLabel(page), "lblNoDiskFreeSpaceInfo"));
    info->setWordWrap(true);
    layout->addWidget(info);
    auto *grid = new QGridLayout;
    // The two arrays run in parallel and the loop is fixed at 4 rows. Row 2, for example, puts
    // "Used:" beside lblNoDiskFreeSpaceUsedInfo, so a new row needs an entry in both and a higher
    // bound.
    const char *captions[] = { "Path:", "Capacity", "Used:", "Free:" };
    const char *values[] = { "lblNoDiskFreeSpacePathInfo", "lblNoDiskFreeSpaceCapacityInfo",
                             "lblNoDiskFreeSpaceUsedInfo", "lblNoDiskFreeSpaceFreeInfo" };
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(QLatin1String(captions[row]), page), row, 0);
        grid->addWidget(named(new QLabel(page), values[row]), row, 1);
    }
    layout->addLayout(grid);
    // The cast holds only as long as this class derives from QProgressBar.
    auto *bar = static_cast<QProgressBar *>(named(new CMacStyleSheetProgressBar(page), "prgBarNoDiskFreeSpace"));
    // QProgressBar replaces %p by the percentage: 85 of 100 reads "85% Used".
    bar->setFormat(QStringLiteral("%p% Used"));
    layout->addWidget(bar);
    auto *additional = static_cast<QLabel *>(named(new QLabel(page), "lblNoDiskFreeSpaceAdditionalInfo"));
    additional->setWordWrap(true);
    layout->addWidget(additional);
    layout->addWidget(named(new QPushButton(QStringLiteral("Settings..."), page), "pshBtnNoDiskFreeSpaceOpenSettings"));
    layout->addStretch(1);
    return page;
}

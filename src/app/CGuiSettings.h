#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

class QHeaderView;
class QSplitter;
class QWidget;

// The layout of the user interface across runs: header columns, splitters
// and window geometry, each under "gui/<name>" in the settings file. Header
// views are registered once and saved when the application quits; splitters
// and windows are loaded and saved by their owners.
class CGuiSettings : public QObject, public CSingleton<CGuiSettings>, public CKernel
{
    Q_OBJECT

public:
    CGuiSettings();

    void registerHeaderView(QHeaderView *view, const QString &name);
    void loadHeaderView(const QString &name, QHeaderView *view);
    void saveHeaderView(QHeaderView *view, const QString &name);
    void loadSplitter(const QString &name, QSplitter *splitter);
    void saveSplitter(QSplitter *splitter, const QString &name);
    void loadWidget(const QString &name, QWidget *widget);
    void saveWidget(const QString &name, QWidget *widget);

public slots:
    void onAboutToQuit();

private:
    static QString key(const QString &name);

    QMap<QString, QPointer<QHeaderView>> m_HeaderViews;
};

CGuiSettings *sGuiSettings();

#include "app/CGuiSettings.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QSplitter>

#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

// The settings file, or null before it was opened.
CIniFileSettings *openSettingsFile()
{
    CIniFileSettings *file = sSettings()->getSettingsFile();
    return file && file->isOpen() ? file : nullptr;
}

QVariant storedValue(const QString &key, const QVariant &defaultValue = QVariant())
{
    CIniFileSettings *file = openSettingsFile();
    return file ? file->value(key, defaultValue) : defaultValue;
}

void store(const QString &key, const QByteArray &value)
{
    if (CIniFileSettings *file = openSettingsFile())
        file->setValue(key, value);
}

} // namespace

CGuiSettings *sGuiSettings()
{
    return CGuiSettings::instance();
}

CGuiSettings::CGuiSettings()
{
    if (qApp) {
        const bool connected = connect(qApp, &QCoreApplication::aboutToQuit, this, &CGuiSettings::onAboutToQuit);
        ZQ_ASSERT(connected);
    }
}

QString CGuiSettings::key(const QString &name)
{
    return QStringLiteral("gui/") + name;
}

void CGuiSettings::registerHeaderView(QHeaderView *view, const QString &name)
{
    if (name.isEmpty()) {
        ZQ_ASSERT(!name.isEmpty());
        return;
    }
    loadHeaderView(name, view);
    m_HeaderViews.insert(name, view);
}

void CGuiSettings::loadHeaderView(const QString &name, QHeaderView *view)
{
    if (name.isEmpty()) {
        ZQ_ASSERT(!name.isEmpty());
        return;
    }
    const QByteArray current = view->saveState();
    if (!view->restoreState(storedValue(key(name), current).toByteArray())) {
        view->restoreState(current);
        ZQ_WARNING << qPrintable(QStringLiteral("failed to restore state for header of ") + name);
    }
}

void CGuiSettings::saveHeaderView(QHeaderView *view, const QString &name)
{
    // A view whose model is gone (the file tree is released at quit before
    // this store saves) has no columns: its last saved state stays.
    if (view->count() == 0)
        return;
    store(key(name), view->saveState());
}

void CGuiSettings::loadSplitter(const QString &name, QSplitter *splitter)
{
    if (name.isEmpty()) {
        ZQ_ASSERT(!name.isEmpty());
        return;
    }
    const QByteArray current = splitter->saveState();
    if (!splitter->restoreState(storedValue(key(name), current).toByteArray())) {
        splitter->restoreState(current);
        ZQ_WARNING << qPrintable(QStringLiteral("failed to restore state for header of ") + name);
    }
}

void CGuiSettings::saveSplitter(QSplitter *splitter, const QString &name)
{
    store(key(name), splitter->saveState());
}

void CGuiSettings::loadWidget(const QString &name, QWidget *widget)
{
    if (name.isEmpty()) {
        ZQ_ASSERT(!name.isEmpty());
        return;
    }
    const QVariant stored = storedValue(key(name));
    if (!stored.isValid())
        return;
    if (!widget->restoreGeometry(stored.toByteArray()))
        ZQ_WARNING << qPrintable(QStringLiteral("failed to restore geometry for widget ") + name);
}

void CGuiSettings::saveWidget(const QString &name, QWidget *widget)
{
    // Qt's geometry holds the frame's place and the client's size, and
    // restoreGeometry puts a window back by them: moving the window by its
    // frame offsets first would move it up and left at every hide and show.
    store(key(name), widget->saveGeometry());
}

void CGuiSettings::onAboutToQuit()
{
    for (auto it = m_HeaderViews.cbegin(); it != m_HeaderViews.cend(); ++it) {
        if (it.value()) {
            saveHeaderView(it.value(), it.key());
        } else {
            ZQ_CRITICAL << "QHeaderView already gone?";
            ZQ_ASSERT(false);
        }
    }
}

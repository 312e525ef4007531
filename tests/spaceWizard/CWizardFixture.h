/*
 * Sets up a temporary folder, the inherited member fixture and a settings file inside that folder,
 * so that the settings a test makes stay with the test. setUpWizard() comes before everything
 * else, since path() needs the folder, and tearDownWizard() comes last. The static helpers
 * register a server or create a small file.
 */
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "../core/CMemberTestSupport.h"
#include "core/CGlobal.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// The wizard tests' world: the member world's database and login, with the
// Spaces folder and the other folders of a test in a temporary folder on
// the build tree's disk.
class CWizardFixture : public CMemberFixture
{
public:
    QScopedPointer<QTemporaryDir> m_Folder;

    bool setUpWizard()
    {
        m_Folder.reset(new QTemporaryDir(QDir::currentPath() + QStringLiteral("/wizard-XXXXXX")));
        if (!m_Folder->isValid() || !setUp())
            return false;
        // Opened before the values below are set, so that they go into the test's own file.
        sSettings()->getSettingsFile()->open(CPath(path(QStringLiteral("korvalink.settings"))));
        QDir().mkpath(path(QStringLiteral("spaces")));
        sSettings()->setSetting(SettingID::SpacesPath, path(QStringLiteral("spaces")));
        sSettings()->setSetting(SettingID::PerformBackup, 0);
        sSettings()->setSetting(SettingID::DefaultServer, QString());
        sSettings()->setSetting(SettingID::ServerVersionCountList, "-1, 10, 5, 3, 1");
        sSettings()->setSetting(SettingID::DefaultServerVersionCount, -1);
        sSettings()->setSetting(SettingID::EnableWebdav, true);
        sSettings()->setSetting(SettingID::EnableZqps, true);
        return true;
    }

    void tearDownWizard()
    {
        // The member fixture lets go first; resetting the pointer then deletes the folder with its
        // contents.
        tearDown();
        m_Folder.reset();
    }

    QString path(const QString &relative) const { return m_Folder->filePath(relative); }

    static quint32 server(const QString &name, const QString &url)
    {
        // 0 remains if createServer() sets no id.
        quint32 id = 0;
        sSpaceManager()->createServer(id, name, CTransferUrl(url), 2000);
        return id;
    }

    static bool touch(const QString &file)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }
};

#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include "../core/CMemberTestSupport.h"
#include "../db/CDBTestSupport.h"
#include "app/GuiGlobal.h"
#include "gui/CMainFormBase.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"

// The member invitation's world: the member fixture's database and login
// (alice, who owns the Spaces made with space()), the main window whose
// address-book list feeds the invite dialog, and the lookups it queues.
class CInviteTestFixture
{
public:
    CMemberFixture m_World;
    QTemporaryDir m_SettingsDir;

    bool setUp()
    {
        // Window geometry is kept in the settings file.
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        m_World.m_WithRootRows = true;
        if (!m_World.setUp())
            return false;
        sSettings()->setSetting(SettingID::Online, true);
        sSettings()->setSetting(SettingID::DefaultInvitationRights, 1345);
        sMainFormBase();
        m_Lookups.clear();
        MemberInviteWizard::setLookupRequester([this](const QString &phrase) { m_Lookups << phrase; });
        return true;
    }

    void tearDown()
    {
        MemberInviteWizard::setLookupRequester({});
        m_World.tearDown();
    }

    // An active Space of alice with her rights, named by its folder.
    quint32 space(const QString &name, quint32 rights = 0x7FF, int phase = CSpace::P_ACTIVE)
    {
        const quint32 id = m_World.insertSpace(phase, rights);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/%1' WHERE ID = %2").arg(name).arg(id));
        return id;
    }

    // The phrases the dialogs asked to look up since the last call.
    QStringList takeLookups()
    {
        const QStringList phrases = m_Lookups;
        m_Lookups.clear();
        return phrases;
    }
    QStringList m_Lookups;
};

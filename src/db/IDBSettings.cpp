/*
 * Gives the database layer one process-wide settings object: current() returns the installed one
 * or the in-memory default, and getDatabasePath() builds on that object's getDataPath().
 */
#include "db/IDBSettings.h"

#include <QDir>
#include <QStandardPaths>
#include <atomic>

namespace {

class CDefaultDBSettings : public IDBSettings
{
public:
    QString getDataPath() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    bool isRecoveryRequested() const override { return m_Recovery.load(); }
    void setRecoveryRequested(bool requested) override { m_Recovery = requested; }

private:
    std::atomic<bool> m_Recovery { false };
};

CDefaultDBSettings s_Default;
std::atomic<IDBSettings *> s_Installed { nullptr };

} // namespace

QString IDBSettings::databaseFileName()
{
    return QStringLiteral("korvalink.sqlite");
}

QString IDBSettings::getDatabasePath() const
{
    return QDir(getDataPath()).filePath(databaseFileName());
}

IDBSettings *IDBSettings::current()
{
    IDBSettings *settings = s_Installed.load(std::memory_order_acquire);
    return settings ? settings : &s_Default;
}

void IDBSettings::install(IDBSettings *settings)
{
    // Only the pointer is stored, so the caller must keep the object alive while current() can
    // return it. The release store pairs with the acquire load there.
    s_Installed.store(settings, std::memory_order_release);
}

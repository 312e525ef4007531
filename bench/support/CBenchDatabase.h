#pragma once

// What the database benchmarks hand the database layer in place of the
// settings store and the start-up window.

#include <QString>

#include "db/IDBSettings.h"
#include "db/IStartUpProgress.h"

class CBenchSettings : public IDBSettings
{
public:
    explicit CBenchSettings(const QString &path)
        : m_Path(path)
    {
    }
    QString getDataPath() const override { return m_Path; }
    bool isRecoveryRequested() const override { return false; }
    void setRecoveryRequested(bool) override {}

private:
    QString m_Path;
};

class CSilentProgress : public IStartUpProgress
{
public:
    void showStartupMessage(const QString &) override {}
};

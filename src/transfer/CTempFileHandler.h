#pragma once

#include <QTemporaryFile>
#include <memory>

#include "kernel/CSingleton.h"
#include "misc/CPath.h"

// Owns the folder of downloaded log-page stretches ("transferIn/tmp" in the
// data folder). The first use in a process empties it: what is there was
// left by an earlier run.
class CTempFileHandler : public CSingleton<CTempFileHandler>
{
public:
    CTempFileHandler();

    // A new temporary file in the folder, not yet opened (it gets its name
    // when it is opened; it is removed with the object); null when the
    // folder cannot be made.
    std::unique_ptr<QTemporaryFile> createTempFile();
    CPath folder() const { return m_Folder; }

private:
    CPath m_Folder;
};

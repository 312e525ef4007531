#pragma once

#include <csignal>
#include <sys/resource.h>

// Limits the size of the files this process writes while it lives, so that
// a write fails half way as on a full disk (EFBIG instead of ENOSPC; the
// signal the kernel sends with it is ignored meanwhile).
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_Old;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        signal(SIGXFSZ, m_OldHandler);
    }
    CFileSizeLimit(const CFileSizeLimit &) = delete;
    CFileSizeLimit &operator=(const CFileSizeLimit &) = delete;

private:
    rlimit m_Old {};
    void (*m_OldHandler)(int) = nullptr;
};

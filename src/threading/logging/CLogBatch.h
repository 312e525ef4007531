#pragma once

// A scope in which the calling thread's lines to a log file are collected
// and written together, in one write, instead of one write per line.
//
//   CLogBatch lines;            // the thread's lines are collected
//   ... work, log lines ...
//   CLogBatch::flush();         // on disk before the work commits
//   transaction.commit();
//
// The collected lines reach the file, in their order and before the line
// that comes next, at flush(), when the outermost scope ends, when the log
// stops or rotates the file, when CollectBytes are waiting, and when any
// line is written at once: a line of a thread that collects nothing, and
// every line of the types critical, error, assertion and fatal. A kill loses
// the lines collected since the last flush, so the owner of a scope flushes
// before the work its lines tell of is committed. Lines to standard output
// or standard error are never collected.
class CLogBatch
{
public:
    enum Mode {
        Collect,
        // Inside a collecting scope: lines are written at once again (the
        // work inside commits by itself); what was collected is flushed first.
        WriteAtOnce
    };

    explicit CLogBatch(Mode mode = Collect);
    ~CLogBatch();
    CLogBatch(const CLogBatch &) = delete;
    CLogBatch &operator=(const CLogBatch &) = delete;

    // Writes what the active log collected, of every thread, to its files.
    static void flush();
    // Whether the calling thread's lines are collected now.
    static bool isCollecting();

    // The collected bytes of a file that are written without waiting for a
    // flush point.
    static constexpr int CollectBytes = 64 * 1024;

private:
    bool m_WasCollecting;
};

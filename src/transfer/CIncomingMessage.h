#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

class CEvent;
class QIODevice;

// Reads a message file of another member (or our own, read back): the
// version word and, for newer formats, its check bytes; then, once
// decrypted, the events one by one, as incoming events carry them: without
// any value local to the sender's device. Everything it reads is outside
// input: sizes are bounded and every damage is classified, never trusted.
class CIncomingMessage
{
public:
    // Larger files are no message of any client: the builder sends at
    // 256 KiB, so a message holds at most one larger event after that.
    static constexpr qint64 MaximumSize = 64 * 1024 * 1024;

    enum class Header {
        Ready,           // the encrypted part was read
        Retry,           // a read failed on a file long enough: try later
        Damaged,         // too short, too large, or no version word
        UpgradeRequired, // a genuine message of a newer format
    };

    // Reads an open message file named `name` (for log lines) from its
    // start; `encrypted` is the Space-key AES message when Ready.
    static Header readEncrypted(QIODevice &file, const QString &name, QByteArray &encrypted);

    enum class Next {
        Event,           // `event` holds the next event
        End,             // the stream is used up
        UpgradeRequired, // an event this program cannot read nor skip
    };

    // The decrypted event stream of the message `name`.
    CIncomingMessage(const QByteArray &plain, const QString &name);

    // The next event to store, with the sender's local values removed;
    // optional, corrupted, unknown and local-type records are passed over
    // with a warning.
    Next next(CEvent &event);

    // Marks an event as read from the log at a position.
    static void markFromLog(CEvent &event, const QByteArray &logPosition);

private:
    QByteArray m_Plain;
    QDataStream m_Stream;
    QString m_Name;
};

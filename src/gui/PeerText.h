#pragma once

#include <QString>

// Texts that come from other members (file and folder names, comments) as
// the GUI may draw them: nothing in them can reorder or hide the rest.
namespace PeerText {

// The mark that stands for a line break.
inline const QChar LineBreakMark(0x21B5);

// The text on one line: every bidirectional control shown as its code
// ("[U+202E]"), every line break as LineBreakMark (CR LF as one).
QString displayForm(const QString &text);

// The text on its lines (a member's notes): every bidirectional control shown
// as its code, each line break as a line feed.
QString linesForm(const QString &text);

// Rich text for a label: the text escaped, its bidirectional controls shown
// as their codes, its line breaks kept, and each http or https address made
// a link to itself. Addresses of other schemes stay plain text.
QString linkedHtml(const QString &text);

} // namespace PeerText

#pragma once

#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QTime>

#include "misc/CGuiHelper.h"

class CDBVersion;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;

// The GUI's helpers for small text and widget chores, in the namespace whose
// size text the foundation holds (misc/CGuiHelper.h). Translated texts use
// the context "CGuiHelper". GUI thread only.
namespace CGuiHelper {

// The text unchanged when it is narrower than the width, else elided to it.
QString elideText(const QFontMetrics &metrics, const QString &text, int width, Qt::TextElideMode mode);
// Elides to the widget's font and current width and sets the plain text.
void setElidedText(QLabel *label, const QString &text, Qt::TextElideMode mode);
void setElidedText(QLineEdit *edit, const QString &text, Qt::TextElideMode mode);
// "#<objectName><style>", so the rule applies to that widget only; an empty
// style clears the sheet; a null widget is left alone.
void setObjectStyleSheet(QWidget *widget, const QString &style);
// The shortest run of no-break spaces at least 20 pixels wide in the widget's font.
QString spacerText(QWidget *widget);

QString formatDate(const QDate &date);
QString formatTime(const QTime &time);
QString formatDateTime(const QDateTime &dateTime);

// The name of a language for the language pickers.
QString languageName(const QLocale &locale);
QString countryName(const QLocale &locale);
// The version's number, or "<provisional number> (*)" for a version that
// has none yet (0 when the map does not know it).
QString versionNumberText(const CDBVersion &version, QMap<quint32, quint32> provisionalNumbers);
// "H", "R", "S" for the bits 0x1, 0x2 and 0x4.
QString attributesToString(int attributes);
// A quota bar: per-mille value, the colour value 0..20 in the property
// "zeroTo20LoResValue", the format "<size of used> (%p%)", the sheet applied again.
void setUsageBar(quint64 used, quint64 total, int decimals, QProgressBar *bar);
// adjustSize() on the widget and each parent up to the window.
void adjustSizeUpwards(QWidget *widget);

} // namespace CGuiHelper

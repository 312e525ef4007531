#pragma once

#include <QString>
#include <QStringList>

// The named style-sheet sections the forms build their widgets' sheets from.
// A section is "/*#<name>#*/", a line break, its rules, a line break and
// "/*##*/"; a widget's sheet is its sections in order, each followed by a
// line break. Qt takes the markers for comments. Three dynamic properties
// tie sheets to run-time state: "filteractive" (search fields and buttons),
// "backgroundState" (the file tree) and "zeroTo20LoResValue" (quota bars);
// whoever changes one sets the widget's sheet again.
namespace StyleSheetSections {

// Every section name, in no particular order.
QStringList names();
// The rules of a section; empty (and a warning) for an unknown name.
QString rules(const QString &name);
// The section with its markers.
QString section(const QString &name);
// A widget's sheet: the sections in order, each followed by a line break.
QString styleSheet(const QStringList &sectionNames);

} // namespace StyleSheetSections

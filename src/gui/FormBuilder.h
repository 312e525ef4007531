#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QIcon>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// Small helpers of the hand-written forms: named widgets, sized the way the
// forms describe them ("height 30": minimum and maximum height 30, width free).
namespace FormBuilder {

template <class W>
W *make(QWidget *parent, const char *name)
{
    W *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The style sheet made of the named sections, in order.
QString sheet(const QStringList &sections);
void setHeight(QWidget *widget, int height);
void setFixed(QWidget *widget, int width, int height);
void setPolicy(QWidget *widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical, int horizontalStretch = 0,
               int verticalStretch = 0);
// An icon of one picture in the normal mode and off state; with a second
// picture, that one in the given mode and on state.
QIcon icon(const QString &path, const QString &onPath = QString(), QIcon::Mode onMode = QIcon::Normal);

QHBoxLayout *hbox(QWidget *parent, const char *name, int left = 0, int top = 0, int right = 0, int bottom = 0,
                  int spacing = 0);
QVBoxLayout *vbox(QWidget *parent, const char *name, int left = 0, int top = 0, int right = 0, int bottom = 0,
                  int spacing = 0);
QGridLayout *grid(QWidget *parent, const char *name, int left = 0, int top = 0, int right = 0, int bottom = 0,
                  int horizontalSpacing = 0, int verticalSpacing = 0);
QSpacerItem *spacer(int width, int height, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical);
QSpacerItem *fixedSpacer(int width, int height);
QSpacerItem *hStretch(int width = 40, int height = 20);
QSpacerItem *vStretch(int width = 20, int height = 40);

// A search bar of the main window's views: a search button, the search
// field and a clear button in a frame of height 30.
QFrame *searchBar(QWidget *parent, const char *frameName, QToolButton *&searchButton, const char *searchName,
                  QLineEdit *&field, const char *fieldName, QToolButton *&clearButton, const char *clearName);
// The header frame of the dialogs: 65 pixels high on a light gradient, a
// bold word-wrapped plain-text label and a 48-pixel picture at the right
// (or at the left).
enum class PictureSide { Right, Left };
QFrame *dialogHeader(QWidget *dialog, const char *frameName, QLabel *&text, const char *textName, QLabel *&picture,
                     const char *pictureName, const QString &pixmapPath, PictureSide side = PictureSide::Right);
// The same with a second, regular-weight word-wrapped plain-text line under
// the bold one.
QFrame *dialogHeader(QWidget *dialog, const char *frameName, QLabel *&text, const char *textName, QLabel *&subline,
                     const char *sublineName, QLabel *&picture, const char *pictureName, const QString &pixmapPath,
                     PictureSide side = PictureSide::Right);
// The label styles of text that may come from peers: never rich text, and
// selectable (with links accessible by mouse when links is true).
void setPeerText(QLabel *label, bool links = true);

} // namespace FormBuilder

/*
 * Builds the widgets, layouts and icons that dialogs and forms are put together from. Small
 * helpers set sizes, policies, margins and icons; searchBar() and dialogHeader() combine them into
 * finished frames. The controls inside those frames are handed back through reference parameters,
 * whose former values are overwritten. The functions keep no state between calls, but they create
 * widgets and pixmaps and so belong on the GUI thread.
 */
#include "gui/FormBuilder.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>

#include "ZQ2DataModules/CThemeIcons.h"
#include "gui/StyleSheetSections.h"

namespace FormBuilder {

QString sheet(const QStringList &sections)
{
    return StyleSheetSections::styleSheet(sections);
}

// Equal minimum and maximum pin the height, while a layout may still change the width.
void setHeight(QWidget *widget, int height)
{
    widget->setMinimumHeight(height);
    widget->setMaximumHeight(height);
}

void setFixed(QWidget *widget, int width, int height)
{
    widget->setMinimumSize(width, height);
    widget->setMaximumSize(width, height);
}

void setPolicy(QWidget *widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical, int horizontalStretch,
               int verticalStretch)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(horizontalStretch);
    policy.setVerticalStretch(verticalStretch);
    // setSizePolicy() replaces the whole policy, so the height-for-width flag is carried over from
    // the present one; word-wrapped labels would otherwise lose it.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

namespace {
// The theme's icon for an image where it has one, else the image itself.
void addImage(QIcon &result, const QString &path, QIcon::Mode mode, QIcon::State state)
{
    const QIcon themed = Icons::CThemeIcons::iconOfImage(path);
    if (themed.isNull()) {
        result.addFile(path, QSize(), mode, state);
        return;
    }
    // Copied size by size, since a QIcon can't be put into another one as a whole under a given
    // mode and state.
    for (const QSize &size : themed.availableSizes())
        result.addPixmap(themed.pixmap(size), mode, state);
}
} // namespace

QIcon icon(const QString &path, const QString &onPath, QIcon::Mode onMode)
{
    // With a single image the theme's icon is returned whole, with whatever modes it carries. With
    // a second image a new icon is composed instead: path for the off state, onPath for the on
    // state.
    if (onPath.isEmpty()) {
        const QIcon themed = Icons::CThemeIcons::iconOfImage(path);
        if (!themed.isNull())
            return themed;
    }
    QIcon result;
    addImage(result, path, QIcon::Normal, QIcon::Off);
    if (!onPath.isEmpty())
        addImage(result, onPath, onMode, QIcon::On);
    return result;
}

namespace {
// The parent goes to the constructor, so a non-null one gets the result as its own layout; with
// null the result must be added to another layout.
template <class L>
L *layout(QWidget *parent, const char *name, int left, int top, int right, int bottom)
{
    L *result = new L(parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setContentsMargins(left, top, right, bottom);
    return result;
}
} // namespace

QHBoxLayout *hbox(QWidget *parent, const char *name, int left, int top, int right, int bottom, int spacing)
{
    QHBoxLayout *result = layout<QHBoxLayout>(parent, name, left, top, right, bottom);
    result->setSpacing(spacing);
    return result;
}

QVBoxLayout *vbox(QWidget *parent, const char *name, int left, int top, int right, int bottom, int spacing)
{
    QVBoxLayout *result = layout<QVBoxLayout>(parent, name, left, top, right, bottom);
    result->setSpacing(spacing);
    return result;
}

QGridLayout *grid(QWidget *parent, const char *name, int left, int top, int right, int bottom, int horizontalSpacing,
                  int verticalSpacing)
{
    QGridLayout *result = layout<QGridLayout>(parent, name, left, top, right, bottom);
    result->setHorizontalSpacing(horizontalSpacing);
    result->setVerticalSpacing(verticalSpacing);
    return result;
}

// The item has no parent; the layout it is added to takes ownership.
QSpacerItem *spacer(int width, int height, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    return new QSpacerItem(width, height, horizontal, vertical);
}

QSpacerItem *fixedSpacer(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes up spare width. The width given is only the preferred size, while the height is a lower
// bound because of Minimum.
QSpacerItem *hStretch(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The counterpart of hStretch(): spare height is taken up, and the width is the lower bound.
QSpacerItem *vStretch(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Sets up the looks only: no signal is connected, so the caller wires the controls through the
// pointers it gets back.
QFrame *searchBar(QWidget *parent, const char *frameName, QToolButton *&searchButton, const char *searchName,
                  QLineEdit *&field, const char *fieldName, QToolButton *&clearButton, const char *clearName)
{
    QFrame *frame = make<QFrame>(parent, frameName);
    frame->setFrameShape(QFrame::StyledPanel);
    setHeight(frame, 30);
    frame->setAcceptDrops(true);
    frame->setStyleSheet(sheet({ QStringLiteral("MainSearchBackgroundTWO") }));
    // A frame named "bar" gets a layout named "barLayout"; the temporary bytes last until hbox()
    // has copied them into a QString.
    QHBoxLayout *layout = hbox(frame, QByteArray(QByteArray(frameName) + "Layout").constData(), 10, 0, 10, 0);

    searchButton = make<QToolButton>(frame, searchName);
    setHeight(searchButton, 18);
    // A right click arrives as the customContextMenuRequested signal, for the owner to answer.
    searchButton->setContextMenuPolicy(Qt::CustomContextMenu);
    searchButton->setStyleSheet(sheet({ QStringLiteral("SearchButtonBackground") }));
    searchButton->setText(QStringLiteral("..."));
    searchButton->setIcon(icon(QStringLiteral(":/searchfilter/icons/buttons/searchfilter/search_normal.png")));
    searchButton->setIconSize(QSize(30, 21));
    searchButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(searchButton);

    field = make<QLineEdit>(frame, fieldName);
    field->setMaximumHeight(18);
    QPalette palette;
    // Black on white is set for the three groups alike, so the palette keeps its colours when the
    // window loses focus or the field is disabled.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setBrush(group, role, QBrush(Qt::black));
        for (QPalette::ColorRole role : { QPalette::Button, QPalette::Base, QPalette::Window })
            palette.setBrush(group, role, QBrush(Qt::white));
    }
    field->setPalette(palette);
    field->setStyleSheet(sheet({ QStringLiteral("SearchLineEditBackground") }));
    // The surrounding frame draws the border, so the field has none.
    field->setFrame(false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setReadOnly(false);
    layout->addWidget(field);

    clearButton = make<QToolButton>(frame, clearName);
    setPolicy(clearButton, QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFixed(clearButton, 20, 18);
    clearButton->setStyleSheet(sheet({ QStringLiteral("SearchButtonBackground") }));
    clearButton->setText(QStringLiteral("..."));
    clearButton->setIcon(icon(QStringLiteral(":/searchfilter/icons/buttons/searchfilter/cross_filled.png")));
    clearButton->setIconSize(QSize(20, 20));
    layout->addWidget(clearButton);
    return frame;
}

void setPeerText(QLabel *label, bool links)
{
    // With the default AutoText a label renders text that looks like HTML; as plain text the tags
    // show as characters.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(links ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                         : Qt::TextSelectableByMouse);
}

namespace {

QLabel *dialogHeaderLabel(QFrame *frame, const char *name)
{
    auto *label = make<QLabel>(frame, name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Serves both dialogHeader() overloads: a null subline pointer means one line of text; otherwise
// the pointer it refers to receives the second label, and only then is sublineName read.
QFrame *buildDialogHeader(QWidget *dialog, const char *frameName, QLabel *&text, const char *textName,
                          QLabel **subline, const char *sublineName, QLabel *&picture, const char *pictureName,
                          const QString &pixmapPath, PictureSide side)
{
    auto *frame = make<QFrame>(dialog, frameName);
    frame->setFixedHeight(65);
    // The selector is the frame's object name, so the gradient stays off the labels inside; it
    // matches only as long as the frame keeps frameName.
    frame->setStyleSheet(QStringLiteral("#%1{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                        "stop:0 #FFFFFF, stop:1 #E4E8EE);}")
                             .arg(QLatin1String(frameName)));
    auto *header = new QHBoxLayout(frame);
    text = dialogHeaderLabel(frame, textName);
    // font() gives a read-only reference, so a copy is made bold and set back.
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    QVBoxLayout *texts = nullptr;
    if (subline) {
        *subline = dialogHeaderLabel(frame, sublineName);
        texts = new QVBoxLayout;
        texts->addWidget(text);
        texts->addWidget(*subline);
    }
    picture = make<QLabel>(frame, pictureName);
    picture->setFixedSize(48, 48);
    picture->setScaledContents(true);
    picture->setPixmap(Icons::CThemeIcons::pixmapOfImage(pixmapPath));
    // The order of adding decides the side. The stretch of 1 gives the text the width left beside
    // the picture, which is fixed at 48 pixels.
    if (side == PictureSide::Left)
        header->addWidget(picture);
    if (texts)
        header->addLayout(texts, 1);
    else
        header->addWidget(text, 1);
    if (side == PictureSide::Right)
        header->addWidget(picture);
    return frame;
}

} // namespace

QFrame *dialogHeader(QWidget *dialog, const char *frameName, QLabel *&text, const char *textName, QLabel *&picture,
                     const char *pictureName, const QString &pixmapPath, PictureSide side)
{
    return buildDialogHeader(dialog, frameName, text, textName, nullptr, nullptr, picture, pictureName, pixmapPath,
                             side);
}

QFrame *dialogHeader(QWidget *dialog, const char *frameName, QLabel *&text, const char *textName, QLabel *&subline,
                     const char *sublineName, QLabel *&picture, const char *pictureName, const QString &pixmapPath,
                     PictureSide side)
{
    return buildDialogHeader(dialog, frameName, text, textName, &subline, sublineName, picture, pictureName,
                             pixmapPath, side);
}

} // namespace FormBuilder

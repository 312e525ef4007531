/*
 * Keeps a table of named Qt style-sheet fragments and joins the requested ones into one sheet. The
 * table is filled on first use and only read afterwards. A sheet is made by looking up each name,
 * wrapping its rules in marker comments and appending the result in the order the caller gave.
 * That order matters, because of two equally specific rules Qt applies the later one. An unknown
 * name costs a warning and an empty section, but the rest of the sheet is still built.
 */
#include "gui/StyleSheetSections.h"

#include <QHash>

#include "threading/logging/CLogStream.h"

namespace StyleSheetSections {

namespace {

// Font families fall back to the system's sans-serif where Arial and
// Helvetica are missing (Debian has neither).
const char *const s_Global =
    "QPushButton, QToolButton, QCommandLinkButton, QRadioButton, QCheckBox, QListView, QTreeView, QTableView, "
    "QColumnView, QGroupBox, QScrollArea, QToolBox, QTabWidget, QStackedWidget, QWidget, QFrame, QComboBox, "
    "QLineEdit, QTextEdit, QSpinBox, QTimeEdit, QLabel, QTextBrowser, QWebView, QToolBar, QScrollBar, QProgressBar, "
    "QMenuBar, QHeaderView::section {font-family: Arial, Helvetica, sans-serif; font-size: 11px; background: none;}\n"
    "QLabel, QLineEdit, QTextEdit {font-weight: normal;}\n"
    ".QFrame{border: none;}\n"
    "QCommandLinkButton:hover{background-color: #E9E9E9;}\n"
    "QToolBox{background-color: #eeeeee;}\n"
    "QToolBox::tab{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #4a609b, stop: 1 #182b5f); "
    "color: white; border-top: 1px solid black; image: url(:/misc/icons/buttons/misc/plus_white.png); "
    "image-position: right; padding-left: 17px; padding-right: 20px;}\n"
    "QToolBox::tab:selected{font-weight: bold; image: url(:/misc/icons/buttons/misc/empty_11.png);}\n"
    "QTextEdit{background-color: #eeeeee;}\n"
    "QWebView{background-color: #eeeeee; border: 1px solid #666666;}\n"
    "QToolBar{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 rgb(243, 243, 243), "
    "stop: 1 rgb(230, 230, 230));}\n"
    "QProgressBar{background-color: #999; border: 1px solid #333; border-radius: 3px; text-align: center; "
    "color: white;}\n"
    "QProgressBar::chunk{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #4a609b, "
    "stop: 1 #182b5f);}\n"
    "QHeaderView::section{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
    "stop: 0 rgb(243, 243, 243), stop: 1 rgb(230, 230, 230)); padding-left: 4px; border: 1px solid #6c6c6c;}";

// The plain tab rule gives both classes plus_white.png. The selected rules are more specific and
// replace just the weight and the picture, so colours and padding still come from the first rule.
// They are separate because a selected QToolBox tab takes empty_11.png and a selected
// CMultiToolBox tab minus_white.png.
const char *const s_InspectorToolBox =
    "QToolBox, CMultiToolBox{background-color: #FFF; font-weight: normal; font-family: Arial, Helvetica, sans-serif; "
    "font-size: 11px; border: none;}\n"
    "QToolBox::tab, CMultiToolBox::tab{background-color: #182b56; color: white; border-top: 1px solid white; "
    "image: url(:/misc/icons/buttons/misc/plus_white.png); image-position: right; padding-left: 5px; "
    "padding-right: 10px;}\n"
    "CMultiToolBox::tab{border-bottom: 1px solid #828790;}\n"
    "QToolBox::tab:selected{font-weight: bold; image: url(:/misc/icons/buttons/misc/empty_11.png);}\n"
    "CMultiToolBox::tab:selected{font-weight: bold; image: url(:/misc/icons/buttons/misc/minus_white.png);}";

// Shared by MainSearchButtonTWO and MainInspectorSearchButtonTWO, so a change here reaches both.
// The pressed and checked rule has to stay after the hover rule: a button under the mouse matches
// both, they are equally specific, and the later one turns it back to #182b5f.
const char *const s_MainSearchButton =
    "QToolButton{background-color: #182b5f; border-radius: 0px; spacing: 0px;}\n"
    "QToolButton:hover{background-color: #4a609b;}\n"
    "QToolButton:pressed, QToolButton:checked{background-color: #182b5f;}";

// The hash is filled in the initialiser of a function-local static, which C++ runs once, on the
// first call, even if several threads arrive together. Nothing changes it afterwards, so readers
// need no lock and iterators into it stay valid until the statics are destroyed at exit.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> sections = [] {
        QHash<QString, QString> s;
        // Names must stay unique: insert replaces the value of an existing key, so a second entry
        // of the same name would silently discard the first. Both strings are read as Latin-1, one
        // character per byte, so a UTF-8 character in the rules would come out garbled.
        auto add = [&s](const char *name, const char *rules) {
            s.insert(QString::fromLatin1(name), QString::fromLatin1(rules));
        };
        // The window.
        add("Global", s_Global);
        // The plain QToolButton rule may stand last, because a pseudo-state makes a selector more
        // specific and hover and pressed win from any position. Between those two the order does
        // decide, so pressed stays behind hover.
        add("ToolBar",
            "QToolButton:hover {background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 rgb(230, 230, 230), stop: 1 rgb(204, 204, 204));}\n"
            "QToolButton:pressed {background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 rgb(230, 230, 230), stop: 1 rgb(255, 255, 255));}\n"
            "QToolButton{border: none; background-color:none;}\n"
            "QToolBar{background:none;}");
        // A horizontal splitter puts its panes side by side, so its handle gets a width, while
        // that of a vertical one gets a height. The two orientation rules are more specific and
        // replace the handle's #f3f3f3 with #dbdbdb.
        add("SplitterTWO",
            "QSplitter{background-color: #f3f3f3;}\n"
            "QSplitter::handle{background-color: #f3f3f3; border-left: 1px solid #828790; "
            "border-right: 1px solid #828790;}\n"
            "QSplitter::handle:horizontal{width: 4px; background-color: #dbdbdb; border-left: 1px solid #828790; "
            "border-right: 1px solid #828790;}\n"
            "QSplitter::handle:vertical{height: 4px; background-color: #dbdbdb; border-left: 1px solid #828790; "
            "border-right: 1px solid #828790;}");
        // The leading dot limits the rule to QFrame itself. Without it, subclasses such as QLabel
        // inside the panel would take the dark background too.
        add("AdminPanelTabBackground", ".QFrame{background-color:#182b56;}");
        // Red unless the frame has the dynamic property green or info set to true; if both are
        // set, info wins as the later rule. Changing such a property on a widget that is already
        // styled does not restyle it by itself: the style has to be unpolished and polished again.
        add("ErrorsFrameBackground",
            ".QFrame{border-radius: 4px; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
            "stop: 0 #d9534f, stop: 1 #8b1a1a);}\n"
            ".QFrame[green=\"true\"]{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
            "stop: 0 #5cb85c, stop: 1 #2d6a2d);}\n"
            ".QFrame[info=\"true\"]{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
            "stop: 0 #929292, stop: 1 #2c2c2c);}\n"
            "QLabel{background: transparent; color: white;}");
        // Both values have a rule of their own, so a line edit on which highlight was never set
        // matches neither and gets no border from here.
        add("AdminPanelHighlightedLineEdit",
            "QLineEdit[highlight=\"false\"]{border: 1px solid #999;}\n"
            "QLineEdit[highlight=\"true\"]{border: 1px solid red; background-color: rgb(255, 204, 204);}");
        // Tied to the object name frameNotificationsImage; renaming that frame in its form loses
        // the picture.
        add("NotificationsImage",
            "QFrame#frameNotificationsImage{background-image: url(:/images/icons/images/display_corner_selection.png); background-repeat: no-repeat; background-position: center;}");
        // Hover uses the flat colour of the selected tab, so pointing at the selected tab does not
        // change its background. That tab stands out by its missing bottom border.
        add("MainTab",
            "QTabWidget::tab-bar{alignment: left;}\n"
            "QTabBar::tab{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 0.4, stop: 0 #4a609b, "
            "stop: 1 #182b56); color: white; padding: 5px; border-left: 1px solid white; "
            "border-right: 1px solid white; border-bottom: 1px solid white; text-align: right;}\n"
            "QTabBar::tab:selected{background-color: #4a609b; border-left: 1px solid white; "
            "border-right: 1px solid white; border-top: 1px solid white; border-bottom: none;}\n"
            "QTabBar::tab:hover{background-color: #4a609b;}\n"
            "QTabBar::tab:last{border-left: 1px solid white;}");
        // Search bars.
        add("MainSearchBackgroundTWO", ".QFrame{background-color:#4a609b; border:0px;}");
        // The button and the field of a search bar read the same property, filteractive, but a
        // property set on one widget does not reach another. Both have to be set for both to turn
        // yellow.
        add("SearchButtonBackground",
            ".QToolButton{border:none !important; background-color:#FFFFFF;}\n"
            ".QToolButton[filteractive=\"true\"] { background-color:#edd00f;}");
        add("SearchLineEditBackground",
            ".QLineEdit{background-color:#FFFFFF;}\n"
            ".QLineEdit[filteractive=\"true\"] { background-color:#edd00f;}");
        // Views and lists.
        // The file tree draws its state picture itself, below its rows.
        add("WindowStatusButtom", "QTreeView{background-color: #FFF;}");
        add("SpacesTreeBorderBottom", "QTreeView{border-bottom:1px solid #828790;}");
        add("SpacesVersionTree", "");
        add("HistoryTree", "");
        // There is no dot here, so labels and other QFrame subclasses below the frame turn white
        // as well, unlike with InspectorBackgroundFrame.
        add("HistoryBackgroundFrame", "QFrame{background-color: #FFF}");
        // Equal minimum and maximum sizes pin the button's contents to 15 by 15 pixels, whatever
        // room the layout offers.
        add("HistoryCancelButton",
            "QPushButton { border:none;  max-width: 15px; max-height:15px; min-width: 15px; min-height:15px; "
            "image: url(:/misc/icons/buttons/misc/cancel_history.png);}\n"
            "QPushButton:pressed {image: url(:/misc/icons/buttons/misc/cancel_press_history.png);}\n"
            "QPushButton:default {image: url(:/misc/icons/buttons/misc/cancel_history.png);}");
        // Bare declarations without a selector: Qt applies them to the widget that gets the sheet
        // and to its children. Such an entry cannot be joined with one that has selectors, because
        // the mixture parses neither as rules nor as declarations.
        add("FontColorWhite", "color:#FFF;");
        add("InvitationTableWidget", "");
        add("InspectorBackgroundTableWidget", ".QTableWidget{background-color: #FFF;}");
        add("ListWidget", "QListWidget{background-color: #999; color:#000;}");
        add("InspectorBackgroundPlainText", ".QPlainTextEdit{background-color: #FFF;}");
        add("InspectorBackgroundScrollArea", ".QScrollArea{background-color:#f3f3f3;}");
        add("MainDefaultQWebViewBackground", "QWebView{background-color:#FFF; border:0px;}");
        // Side bar and inspector frames.
        add("InspectorHeadlineBackground", "QFrame{background-color:#182b56}");
        add("InspectorFrameBackground", "QFrame{background-color:#4a609b;}");
        add("InspectorBackgroundFrame", ".QFrame{background-color: #FFF;}");
        add("InspectorBorderNone", "QFrame{border:none;}");
        add("InspectorToolBox", s_InspectorToolBox);
        add("InspectorFrameNoBackground", "background-color:none; background:none;");
        add("InspectorBackgroundTWONoBorder", ".QFrame{background-color:#f3f3f3;}");
        add("BackgroundFrameWhite", ".QFrame{background-color:#FFF;}");
        add("DefaultBackgroundFrame", ".QFrame{background-color:#FFF;}");
        add("DefaultBackgroundTWO", ".QWidget{background-color:#FFF;}");
        add("GroupboxBorderRadius", "");
        add("SideWindowProgressBarBackgroundDefault", "QFrame{background-color:none; border:none;}");
        // Keyed on Qt's own readOnly property, so callers need not maintain an extra one. A
        // read-only line edit matches nothing here, while text edits have a rule for either state.
        add("SideWindowMemberFields",
            ".QLineEdit[readOnly=\"false\"] {border:1px solid rgb(230, 230, 230);}\n"
            "QTextEdit[readOnly=\"true\"]{border: 1px solid rgb(220, 220, 220); "
            "background-color: rgb(245, 245, 245);}\n"
            "QTextEdit[readOnly=\"false\"]{border: 1px solid rgb(127, 127, 127); "
            "background-color: rgb(230, 230, 230);}");
        add("SideWindowMemberFieldsBorderWhite", ".QLineEdit{border:1px solid #FFFFFF;}");
        // Hint pages.
        add("MainDefaultBackground", ".QFrame{background-color:#FFF; border:0px;}");
        add("DefaultFrame", "QFrame{background-color:none;}");
        add("DefaultBorderFrame", "QFrame{border:none;}");
        add("DefaultBorder", "border:none;");
        add("SpaceLimitBackground",
            ".QFrame{image: url(:/backgrounds/backgrounds/space_limit.png) no-repeat; background-color:none; "
            "background-position:center; background-repeat: no-repeat;}");
        add("BackgroundNoDiskFreeSpace",
            ".QFrame{background-image: url(:/backgrounds/backgrounds/no_disk_free_space.png);"
            "background-repeat:no-repeat; background-position:center;}");
        add("MainSearchButtonTWO", s_MainSearchButton);
        add("MainInspectorSearchButtonTWO", s_MainSearchButton);
        // The single padding-left has to follow the padding shorthand, which would otherwise set
        // it back to 0.
        add("ArrowsButton",
            "QPushButton{color: black; border: 1px solid #777777; border-radius: 5px; padding: 0px; "
            "padding-left: 4px; background-color: qlineargradient(x1: 0, y1: 0.2, x2: 0, y2: 0.6, "
            "stop: 0 #bababb, stop: 1 #929293);}");
        // Labels.
        add("Default", "background-color:none;");
        add("QLabelDefault", "QLabel{background-color:none;}");
        // The same rule as FontsTextSmallInfo under a separate name; a new colour here does not
        // reach the other.
        add("FontsTextActive", "QLabel{color:#4a609b;}");
        add("FontsTextSmallInfo", "QLabel{color:#4a609b;}");
        add("FontsTextWhite", "QLabel{color:#FFF}");
        add("FontSideWindowHeadline", "QLabel{font-weight:normal; color:#FFF;}");
        add("FontsTextSmall", "QLabel{font-size:10px;}");
        add("FontsColorRed", "color:red;");
        add("Underscore", "QLabel{border-bottom:1px solid #4a609b;}");
        // The shorthand draws all four sides and the next three declarations take away all but the
        // bottom one, so it must come first.
        add("QLabelBorderBottomBlue",
            "QLabel{border:1px solid #4a609b; border-top:none; border-left:none; border-right:none; "
            "padding-left:-3px;}");
        add("DefaultBorderQLabel", "QLabel{border:none;}");
        // Buttons and inputs.
        add("ButtonHeight", "QPushButton{min-height:21px; max-height:21px;}");
        // Checked repeats the normal gradient, so checking the button leaves its background as it
        // was.
        add("LightPushButtonBackgroundGradient",
            "QPushButton{border: none; text-align: left; padding-left: 5px; padding-right: 10px; "
            "background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 #dae0ef, "
            "stop: 1 #aab6d2);}\n"
            "QPushButton:checked{border: none; background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 #dae0ef, stop: 1 #aab6d2);}");
        add("CheckboxMarginLeft", "QCheckBox{margin-left:0px}");
        // The 18 pixels of padding at the right leave room for the drop-down arrow. While the list
        // is open (the on state) the gradient runs the other way, from #D3D3D3 to #E1E1E1, and the
        // larger top and left padding moves the text, 1 to 3 and 3 to 4 pixels, so the box looks
        // pressed in.
        add("ComboBox",
            "QFrame{border: 1px solid gray;}\n"
            "QComboBox{border: 1px solid gray; border-radius: 3px; padding: 1px 18px 1px 3px;}\n"
            "QComboBox:editable{background: white;}\n"
            "QComboBox:!editable, QComboBox::drop-down:editable{background: qlineargradient(x1: 0, y1: 0, x2: 0, "
            "y2: 1, stop: 0 #E1E1E1, stop: 0.4 #DDDDDD, stop: 0.5 #D8D8D8, stop: 1.0 #D3D3D3);}\n"
            "QComboBox:!editable:on, QComboBox::drop-down:editable:on{background: qlineargradient(x1: 0, y1: 0, "
            "x2: 0, y2: 1, stop: 0 #D3D3D3, stop: 0.4 #D8D8D8, stop: 0.5 #DDDDDD, stop: 1.0 #E1E1E1);}\n"
            "QComboBox:on{padding-top: 3px; padding-left: 4px;}\n"
            "QComboBox::drop-down{subcontrol-origin: padding; subcontrol-position: top right; "
            "border-left: 1px solid darkgray; border-top-right-radius: 3px; border-bottom-right-radius: 3px;}\n"
            "QComboBox::down-arrow{image: url(:/misc/icons/buttons/misc/arrow_combobox.png);}\n"
            "QComboBox::down-arrow:on{top: 1px; left: 1px;}");
        // The pressed and checked rule follows the hover rule, so a checked button stays dark
        // under the mouse. The last rule only adds a right border to the checked state.
        add("StatusBarButton",
            "QPushButton{border: none;}\n"
            "QPushButton:hover{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 #f7f7f7, stop: 1 #b4b4b5);}\n"
            "QPushButton:pressed, QPushButton:selected, QPushButton:checked{background-color: "
            "qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 #999, stop: 1 #575758);}\n"
            "QPushButton:checked{border-right: 1px solid #333;}");
        // Progress bars.
        add("ProgressBarBackgroundTWO", "QProgressBar{background-color: #999; border:1px solid #333;}");
        // Attribute selectors compare exact text and know no ranges, hence one selector for each
        // value. With zeroTo20LoResValue at 13 the bar is green, from 14 to 17 yellow and from 18
        // to 20 red; any other value, 21 included, falls back to green. A change of the property
        // shows only once the widget is polished again.
        add("ProgressBarChunkReachLimit",
            "QProgressBar::chunk{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 #1ff03d, stop: 1 #01b91c);}\n"
            "QProgressBar[zeroTo20LoResValue=\"14\"]::chunk, QProgressBar[zeroTo20LoResValue=\"15\"]::chunk, "
            "QProgressBar[zeroTo20LoResValue=\"16\"]::chunk, QProgressBar[zeroTo20LoResValue=\"17\"]::chunk"
            "{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 #edd00f, "
            "stop: 1 #cdb302);}\n"
            "QProgressBar[zeroTo20LoResValue=\"18\"]::chunk, QProgressBar[zeroTo20LoResValue=\"19\"]::chunk, "
            "QProgressBar[zeroTo20LoResValue=\"20\"]::chunk{background-color: qlineargradient(x1: 0, y1: 0.4, "
            "x2: 0, y2: 0.6, stop: 0 #ff0006, stop: 1 #a40408);}");
        add("ProgressBarBackground", "background-color: #999;\nborder:1px solid #333;\ncolor:#FFF;");
        // Bottom area.
        add("AdvertisementBorder", "border-top:1px solid #828790;");
        add("ToolbarBorderTop", "background-color:#828790;");
        add("GradientSubnaviBackground",
            "QFrame{background-color: qlineargradient(x1: 0, y1: 0.2, x2: 0, y2: 0.6, stop: 0 #d6d6d6, "
            "stop: 1 #bebebe); border-top:1px #000000 solid ;}");
        add("BorderTopToolbar", "QFrame{border-top:#828790;}");
        // The rows of the address book.
        add("GradientMemberViewBackground",
            ".QFrame{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 rgb(243, 243, 243), "
            "stop: 1 rgb(230, 230, 230)); border-top: 1px solid #999;}\n"
            ".QFrame:hover{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, stop: 0 #dae0ef, "
            "stop: 1 #aab6d2);}\n"
            ".QFrame[selected=\"true\"]{background-color: qlineargradient(x1: 0, y1: 0.4, x2: 0, y2: 0.6, "
            "stop: 0 #dae0ef, stop: 1 #aab6d2); border-left: 2px solid #182b5f; border-top: 1px solid #999;}");
        // The arrow points right while unchecked and down while checked. The checked:hover rule
        // carries two pseudo-states and so beats the single hover and checked rules;
        // checked:pressed is just as specific and must stay behind it to win during a click.
        add("UserModuleButton",
            "QPushButton{border: none; image: url(:/misc/icons/buttons/misc/arrow_members_right.png); "
            "image-position: right; padding-left: 17px; padding-right: 20px;}\n"
            "QPushButton:hover{image: url(:/misc/icons/buttons/misc/arrow_members_right_white.png);}\n"
            "QPushButton:pressed{image: url(:/misc/icons/buttons/misc/arrow_members_right.png);}\n"
            "QPushButton:checked{image: url(:/misc/icons/buttons/misc/arrow_members_down.png);}\n"
            "QPushButton:checked:hover{font-weight: bold; color: white; "
            "image: url(:/misc/icons/buttons/misc/arrow_members_down_white.png);}\n"
            "QPushButton:checked:pressed{image: url(:/misc/icons/buttons/misc/arrow_members_down.png);}");
        // Selected and hovered rows share #dae0ef, so the blue side borders are what tells a
        // selected row apart.
        add("MemberViewSpaceBackground",
            ".QWidget{background-color: #FFF;}\n"
            ".QWidget:hover{background-color: #dae0ef;}\n"
            ".QWidget[selected=\"true\"]{border-left: 2px solid #182b5f; border-right: 2px solid #182b5f; "
            "background-color: #dae0ef;}");
        return s;
    }();
    return sections;
}

} // namespace

// The names come in the hash's order, which is arbitrary and can differ from one run to the next;
// a caller that needs a stable order has to sort them.
QStringList names()
{
    return table().keys();
}

// Names match exactly, including case: "global" does not find "Global". A miss is logged and
// answered with an empty string, so a misspelt name shows up as missing styling and a line in the
// log, not as a failure.
QString rules(const QString &name)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd()) {
        ZQ_WARNING << QStringLiteral("unknown style-sheet section: %1").arg(name);
        return QString();
    }
    return it.value();
}

QString section(const QString &name)
{
    // FontsColorRed becomes three lines: a marker holding #FontsColorRed#, then color:red; and a
    // marker holding ##. Qt's parser skips the markers as comments. Both texts go into one arg
    // call, which fills the places in a single pass, so a percent sign with a digit inside the
    // rules would be left alone.
    return QStringLiteral("/*#%1#*/\n%2\n/*##*/").arg(name, rules(name));
}

// The caller's order is kept and a repeated name is written again, so general sections such as
// Global belong before the ones meant to override them. An empty list gives an empty string.
QString styleSheet(const QStringList &sectionNames)
{
    QString sheet;
    for (const QString &name : sectionNames)
        sheet += section(name) + QLatin1Char('\n');
    return sheet;
}

} // namespace StyleSheetSections

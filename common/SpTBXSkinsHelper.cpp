// SPDX-License-Identifier: GPL-3.0-or-later
// Role colours, the theme of a widget tree, and 96-dpi sizes.
#include "common/SpTBXSkinsHelper.h"

#include "common/uDarkStyle.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace qb
{

// Turns the look in force into numbered role colours 0 to 12 and writes them into widget palettes.
// ApplyThemeToControlTree walks a widget tree parent first, and ApplyThemeToControl picks the
// palette roles by the kind of widget. The colours come through GetSkinRoleColor, which chooses
// between the current skin, the user's colours and the system colours. RecolouredPanels is shared
// between calls, so a later pass can tell a panel painted here from one with a colour of its own.
// StandingOut and CursorApartFromSelection stand apart from the roles: they adjust row colours by
// contrast ratio.
QSet<QString> RecolouredPanels;

namespace
{

constexpr TColor clBtnFace = TColor(0xFF00000F);
constexpr TColor clGrayText = TColor(0xFF000011);
constexpr TColor clHighlightText = TColor(0xFF00000E);
constexpr TColor clMenuHighlight = TColor(0xFF00001D);

// Names the skin element a role is read from, and the colour that stands in when the skin leaves
// that element at clNone.
struct RoleSource {
    TSpTBXSkinComponentsType component;
    TSpTBXSkinStatesType state;
    enum Element { Text, Body, Borders } element;
    TColor skinFallback;
};

TColor skinColour(int role)
{
    // The position in this table is the role number, so the order must not change and a new role
    // needs a new row.
    static const RoleSource sources[] = {
        {skncMenuBarItem, sknsNormal, RoleSource::Text, clWindowText},
        {skncPanel, sknsNormal, RoleSource::Body, clWindow},
        {skncMenuBarItem, sknsCheckedAndHotTrack, RoleSource::Text, clWindowText},
        {skncMenuBarItem, sknsCheckedAndHotTrack, RoleSource::Body, clWindow},
        {skncMenuBarItem, sknsChecked, RoleSource::Text, clWindowText},
        {skncMenuBarItem, sknsChecked, RoleSource::Body, clWindow},
        {skncPanel, sknsNormal, RoleSource::Body, clNone}, // role 6 is decided by darkness
        {skncPanel, sknsNormal, RoleSource::Body, clWindow},
        {skncButton, sknsHotTrack, RoleSource::Text, clWindowText},
        {skncButton, sknsNormal, RoleSource::Body, clWindowText},
        {skncButton, sknsNormal, RoleSource::Borders, clWindow},
        {skncPanel, sknsNormal, RoleSource::Body, clBtnFace},
        {skncButton, sknsDisabled, RoleSource::Text, clGrayText},
    };
    // TColor is $BBGGRR: 0xCA9930 is red 0x30, green 0x99, blue 0xCA, a light blue for dark skins,
    // and 0xFF0000 is pure blue, not red.
    if (role == 6)
        return IsDarkSkin() ? TColor(0xCA9930) : TColor(0xFF0000);
    const RoleSource &src = sources[role];
    const auto &cat = SkinManager().CurrentSkin().Options(src.component, src.state);
    TColor c = clNone;
    switch (src.element) {
    case RoleSource::Text:
        c = cat.TextColor;
        break;
    case RoleSource::Body:
        // A gradient body counts by its first colour only.
        c = cat.Body.Color1;
        break;
    case RoleSource::Borders:
        c = cat.Borders.Color1;
        break;
    }
    // The fallback belongs to the role, not to the element: with no panel body in the skin, role 1
    // gives clWindow but role 11 gives clBtnFace.
    return c == clNone ? src.skinFallback : c;
}

// Roles 8, 11 and 12 have no colour here or in systemColour and give clNone; a caller that needs
// one of them must force the skin.
TColor userColour(int role)
{
    switch (role) {
    case 0:
        return ColorTexte;
    case 1:
        return ColorBackground;
    case 2:
        return ColorSelection;
    case 3:
        return ColorBackgrSelection;
    case 4:
        return ColorCurrTexte;
    case 5:
        return ColorCurrBckGrTexte;
    case 6:
        return ColorCompressed;
    case 7:
        return ColorOdd;
    case 9:
        return clWindowText;
    case 10:
        return clWindow;
    default:
        return clNone;
    }
}

TColor systemColour(int role)
{
    switch (role) {
    case 0:
    case 4:
    case 9:
        return clWindowText;
    case 1:
    case 7:
    case 10:
        return clWindow;
    case 2:
        return clHighlightText;
    case 3:
        return clHighlight;
    case 5:
        return clMenuHighlight;
    case 6:
        return TColor(0xFF0000);
    default:
        return clNone;
    }
}

// Builds the path from the outermost ancestor down to the widget. An object without a name leaves
// an empty part, so "main", an unnamed one and "panel" give "main..panel".
QString dottedName(const QWidget *w)
{
    QStringList names;
    for (const QObject *o = w; o; o = o->parent())
        names.prepend(o->objectName());
    return names.join(QLatin1Char('.'));
}

// Sets the active and inactive groups and leaves the disabled one alone. The result tells whether
// the palette changed, so callers can skip a needless setPalette.
bool setRoleOf(QPalette &pal, QPalette::ColorRole role, const QColor &c)
{
    if (!c.isValid())
        return false;
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
    return true;
}

void setRole(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    if (!c.isValid())
        return;
    QPalette pal = w->palette();
    setRoleOf(pal, role, c);
    w->setPalette(pal);
}

// Color := role 1 and Font colour := role 0 (the background role of the control's kind), set
// together: each palette set reaches every child of the control.
void colours(QWidget *w, QPalette::ColorRole background, QPalette::ColorRole text)
{
    QPalette pal = w->palette();
    const bool back = setRoleOf(pal, background, GetSkinRoleQColor(1));
    // The call stands left of || so that the text role is set even when the background already
    // was; the other way round it would be skipped.
    if (setRoleOf(pal, text, GetSkinRoleQColor(0)) || back)
        w->setPalette(pal);
}

void theme(QWidget *w, bool unlessPlain = false)
{
    SetWindowDarkTheme(w, {}, unlessPlain ? !ImmersiveSkin : false);
}

// Compares the exact meta-object, so a QFrame descendant with its own, such as QLabel, is no
// panel, while a subclass declared without Q_OBJECT still counts as its base.
bool isPanel(const QWidget *w)
{
    // A plain container (no control of its own) that paints its background: our panels.
    return w->autoFillBackground() &&
           (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject);
}

} // namespace

// Matches the exact name, case included. A skin missing from this list counts as light, whatever
// its colours are.
bool IsDarkSkinName(const QString &name)
{
    static const QStringList dark{QStringLiteral("Dark"),
                                  QStringLiteral("Eos"),
                                  QStringLiteral("Hacker BW"),
                                  QStringLiteral("Office 2007 Black"),
                                  QStringLiteral("Office 2010 Black"),
                                  QStringLiteral("WMP11")};
    return dark.contains(name);
}

double RelativeLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Runs from 1 for equal colours to 21 for black with white (1.05 / 0.05), in either argument
// order. The 0.05 also keeps the divisor above zero.
double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps the given colours where they already contrast enough and replaces only the part that
// fails. Without a valid plain colour there is nothing to measure against, so both come back as
// given.
MarkedColours StandingOut(const QColor &plain, const QColor &text, const QColor &background)
{
    constexpr double Distinct = 3.0;
    constexpr double Readable = 4.5;
    MarkedColours c{text, background};
    if (!plain.isValid())
        return c;
    if (!c.background.isValid() || ContrastRatio(c.background, plain) < Distinct) {
        const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        // Away from the plain rows: towards black beside light rows, towards white beside dark ones.
        const QColor away = ContrastRatio(plain, Qt::black) >= ContrastRatio(plain, Qt::white) ? QColor(Qt::black)
                                                                                             : QColor(Qt::white);
        c.background = highlight;
        // Mixes in 5 % more of the far end per step, and not at all if the highlight already
        // stands out. A colour's ratios to black and to white multiply to 21, so the larger is at
        // least about 4.58 and the limit of 3 is met by step 20 at the latest.
        for (int step = 1; step <= 20 && ContrastRatio(c.background, plain) < Distinct; ++step) {
            const float t = float(step) / 20.0f;
            c.background = QColor::fromRgbF(highlight.redF() * (1 - t) + away.redF() * t,
                                            highlight.greenF() * (1 - t) + away.greenF() * t,
                                            highlight.blueF() * (1 - t) + away.blueF() * t);
        }
    }
    // Must follow the background step, as the text is measured against the final background. The
    // better of black and white reaches at least about 4.58, above the 4.5 wanted.
    if (!c.text.isValid() || ContrastRatio(c.text, c.background) < Readable)
        c.text = ContrastRatio(Qt::black, c.background) >= ContrastRatio(Qt::white, c.background) ? QColor(Qt::black)
                                                                                                : QColor(Qt::white);
    return c;
}

// Changes the cursor row only when its background is too close to the selection's; the new
// background is then mixed from the selection colour, not from the cursor's.
MarkedColours CursorApartFromSelection(const QColor &plain, const MarkedColours &cursor, const QColor &selection)
{
    constexpr double Apart = 1.5;
    constexpr double Readable = 4.5;
    MarkedColours c = cursor;
    if (!selection.isValid() || !c.background.isValid() || ContrastRatio(c.background, selection) >= Apart)
        return c;
    // Unknown plain rows are taken as light. The first end tried is the one away from the rows:
    // black beside light rows, white beside dark ones.
    const bool lightRows = !plain.isValid() || ContrastRatio(plain, Qt::black) >= ContrastRatio(plain, Qt::white);
    const QColor ends[] = {lightRows ? QColor(Qt::black) : QColor(Qt::white),
                           lightRows ? QColor(Qt::white) : QColor(Qt::black)};
    for (const QColor &end : ends) {
        // An end too near the selection cannot give the distance. With a black selection on light
        // rows, black has ratio 1 and is skipped, so the mix goes towards white.
        if (ContrastRatio(selection, end) < Apart)
            continue;
        for (int step = 1; step <= 20; ++step) {
            const float t = float(step) / 20.0f;
            const QColor mixed = QColor::fromRgbF(selection.redF() * (1 - t) + end.redF() * t,
                                                  selection.greenF() * (1 - t) + end.greenF() * t,
                                                  selection.blueF() * (1 - t) + end.blueF() * t);
            if (ContrastRatio(mixed, selection) >= Apart) {
                c.background = mixed;
                break;
            }
        }
        // The first usable end settles it: step 20 is that end itself, which has just passed the
        // same test.
        break;
    }
    if (!c.text.isValid() || ContrastRatio(c.text, c.background) < Readable)
        c.text = ContrastRatio(Qt::black, c.background) >= ContrastRatio(Qt::white, c.background) ? QColor(Qt::black)
                                                                                                : QColor(Qt::white);
    return c;
}

bool IsDarkSkin()
{
    return IsDarkSkinName(SkinManager().CurrentSkinName());
}

TColor GetSkinRoleColor(int Role, bool ForceSkin)
{
    // This check guards the table index in skinColour, which does no check of its own.
    if (Role < 0 || Role > 12)
        return clNone;
    const QString skin = SkinManager().CurrentSkinName();
    const bool skinned = skin != QLatin1String("Default") && skin != QLatin1String("Windows Classic");
    // ForceSkin overrides ImmersiveSkin, UserColor and the two excluded names. Under a skin
    // without colours it still yields the fallbacks, such as clBtnFace for role 11.
    if ((skinned && ImmersiveSkin) || ForceSkin)
        return skinColour(Role);
    if (UserColor)
        return userColour(Role);
    return systemColour(Role);
}

QColor GetSkinRoleQColor(int Role, bool ForceSkin)
{
    return TColorToQColor(GetSkinRoleColor(Role, ForceSkin));
}

// The first matching kind wins, so the order matters: a widget that is a window is coloured as
// one, even if it is also a label or a view.
void ApplyThemeToControl(QWidget *c)
{
    if (!c)
        return;
    if (c->isWindow() || qobject_cast<QScrollArea *>(c)) {
        theme(c);
        colours(c, QPalette::Window, QPalette::WindowText);
        return;
    }
    if (isPanel(c)) {
        // The text colour is set before the background is examined, so a panel that keeps its own
        // background gets it too.
        setRole(c, QPalette::WindowText, GetSkinRoleQColor(0, true));
        const QString name = dottedName(c);
        const bool ownColour = c->palette().isBrushSet(QPalette::Active, QPalette::Window) &&
                               (c->palette().resolveMask() & (quint64(1) << QPalette::Window));
        // Once recoloured, a panel has a window brush set just like one with its own colour.
        // Without the remembered name, the next skin change would leave it in the old skin's
        // colour.
        if (ownColour && !RecolouredPanels.contains(name))
            return;
        setRole(c, QPalette::Window, GetSkinRoleQColor(11, true));
        RecolouredPanels.insert(name);
        return;
    }
    if (qobject_cast<QLabel *>(c)) {
        theme(c);
        setRole(c, QPalette::WindowText, GetSkinRoleQColor(0, true));
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(c)) {
        const bool tree = qobject_cast<QTreeView *>(view) != nullptr;
        // The flag is true for views that are neither tree nor list, such as tables.
        theme(c, !tree && !qobject_cast<QListView *>(view));
        QPalette pal = c->palette();
        bool set = setRoleOf(pal, QPalette::Base, GetSkinRoleQColor(1));
        set = setRoleOf(pal, QPalette::Text, GetSkinRoleQColor(0)) || set;
        if (tree) {
            // The selection's text takes its own role with the background: the default user
            // colours select with highlight-coloured text on the window colour.
            set = setRoleOf(pal, QPalette::Highlight, GetSkinRoleQColor(3)) || set;
            set = setRoleOf(pal, QPalette::HighlightedText, GetSkinRoleQColor(2)) || set;
        }
        if (set)
            c->setPalette(pal);
        return;
    }
    if (qobject_cast<QComboBox *>(c)) {
        theme(c, true);
        colours(c, QPalette::Base, QPalette::Text);
        return;
    }
    if (qobject_cast<QLineEdit *>(c)) {
        theme(c);
        colours(c, QPalette::Base, QPalette::Text);
        return;
    }
    if (qobject_cast<QPlainTextEdit *>(c) || qobject_cast<QTextEdit *>(c)) {
        theme(c, true);
        colours(c, QPalette::Base, QPalette::Text);
        return;
    }
    // Date and time editors get the theme only; their palette is left as it is.
    if (qobject_cast<QDateTimeEdit *>(c)) {
        theme(c, true);
        return;
    }
    theme(c);
}

void ApplyThemeToControlTree(QWidget *Control)
{
    if (!Control)
        return;
    ApplyThemeToControl(Control);
    // Child windows such as dialogs are skipped with everything below them and need a call of
    // their own.
    for (QObject *child : Control->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            ApplyThemeToControlTree(w);
}

} // namespace qb

// SPDX-License-Identifier: GPL-3.0-or-later
// Skin colours, skin files, the built-in "Dark" skin and the skin manager.
#include "common/SpTBXSkins.h"

#include "common/DeferredIconStyle.h"
#include "platform/IniDocument.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>

namespace qb
{

namespace
{

// Keeps a skin as a table of colours by component and state, reads and writes that table as INI
// text, and turns it into the application's palette. The two name arrays are indexed by the enums
// and supply the section and key names, so their order has to match. The manager holds the skins
// under lower-case names. SetSkin notes the desktop's own look before the first change, then sets
// style and palette, and emits skinChanged last, so that listeners find the new colours in place.
// A skin without colours stands for the desktop's look.
const char *const ComponentNames[skncComponentCount] = {
    "Dock",           "DockablePanel",  "DockablePanelTitleBar",
    "Panel",          "Popup",          "StatusBar",
    "Splitter",       "Toolbar",        "MenuBar",
    "Window",         "WindowTitleBar", "ToolbarGrip",
    "StatusBarGrip",  "Separator",      "ToolbarItem",
    "MenuBarItem",    "MenuItem",       "Button",
    "ListItem",       "CheckBox",       "RadioButton",
    "EditFrame",      "EditButton",     "Tab",
    "TabBackground",  "ProgressBar",    "TrackBar",
    "TrackBarButton", "Header"};

// With a dot after it, each word begins the keys of a section, as in HotTrack.Body; files saved
// with one spelling are not read with another.
const char *const StateNames[sknsStateCount] = {"Normal", "Disabled", "HotTrack",
                                                "Pushed", "Checked",  "CheckedAndHotTrack"};

// A system colour is written as the fixed colour the application palette gives it at that moment,
// so the link to the system colour is not kept in the file.
QString colourText(TColor c)
{
    if (c == clNone)
        return QStringLiteral("-");
    return TColorToQColor(c).name().toUpper();
}

// A dash or an empty text is a valid way to say no colour; ok is false only for text that is no
// colour in the # form.
TColor parseColour(const QString &text, bool &ok)
{
    const QString t = text.trimmed();
    ok = true;
    if (t == QLatin1String("-") || t.isEmpty())
        return clNone;
    const QColor c = QColor::fromString(t);
    // QColor also understands names such as red; the test for # turns those away.
    ok = c.isValid() && t.startsWith(QLatin1Char('#'));
    return ok ? QColorToTColor(c) : clNone;
}

// The body 0x282727 of type 0 becomes 0:#272728,-,-,- because a TColor has its red in the lowest
// byte.
QString entryText(const TSpTBXSkinOptionEntry &e)
{
    return QStringLiteral("%1:%2,%3,%4,%5")
        .arg(e.SkinType)
        .arg(colourText(e.Color1), colourText(e.Color2), colourText(e.Color3), colourText(e.Color4));
}

// Reads what entryText writes, and also shorter lists: 0:#272728 sets the first colour and leaves
// the other three as none. The entry is touched only at the end, so a text that fails leaves it as
// it was.
bool parseEntry(const QString &text, TSpTBXSkinOptionEntry &e)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // At least one character has to stand before the colon, or there is no type to read.
    bool ok = colon > 0;
    const int type = ok ? text.left(colon).trimmed().toInt(&ok) : 0;
    if (!ok)
        return false;
    const QStringList parts = text.mid(colon + 1).split(QLatin1Char(','));
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    TColor c[4] = {clNone, clNone, clNone, clNone};
    for (int i = 0; i < parts.size(); ++i) {
        c[i] = parseColour(parts[i], ok);
        if (!ok)
            return false;
    }
    e.Reset(type, c[0], c[1], c[2], c[3]);
    return true;
}

} // namespace

QString TSpTBXSkinOptions::componentName(TSpTBXSkinComponentsType c)
{
    return QString::fromLatin1(ComponentNames[c]);
}

QString TSpTBXSkinOptions::stateName(TSpTBXSkinStatesType s)
{
    return QString::fromLatin1(StateNames[s]);
}

// One filled entry in the whole table is enough for false. The skin's name plays no part, so a
// file with only a name counts as the desktop's look.
bool TSpTBXSkinOptions::HasNoColours() const
{
    for (const auto &states : m_options)
        for (const auto &cat : states)
            if (!cat.IsEmpty())
                return false;
    return true;
}

bool TSpTBXSkinOptions::LoadFromFile(const QString &path, QString *error)
{
    IniDocument ini;
    ini.setBytes(IniDocument::Bytes::ForeignText);
    // A file that cannot be loaded and one without a Skin section give the same error.
    if (!ini.load(path) || !ini.sectionExists(QStringLiteral("Skin"))) {
        if (error)
            *error = QStringLiteral("%1 is no skin file").arg(path);
        return false;
    }
    const QString name = ini.readString(QStringLiteral("Skin"), QStringLiteral("Name")).trimmed();
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 names no skin").arg(path);
        return false;
    }
    SkinName = name;
    // The old table goes here, so a failure further down leaves the object partly filled.
    // AddSkinFromFile loads into a new object and adds it only on success.
    m_options = {};
    for (int c = 0; c < skncComponentCount; ++c) {
        const QString section = componentName(TSpTBXSkinComponentsType(c));
        // Components the file does not mention stay without colours.
        if (!ini.sectionExists(section))
            continue;
        for (int s = 0; s < sknsStateCount; ++s) {
            const QString prefix = stateName(TSpTBXSkinStatesType(s)) + QLatin1Char('.');
            auto &cat = m_options[c][s];
            bool ok = true;
            // The key is state and part together, as in Normal.Body within the section Button.
            const QString body = ini.readString(section, prefix + QStringLiteral("Body"));
            const QString borders = ini.readString(section, prefix + QStringLiteral("Borders"));
            const QString text = ini.readString(section, prefix + QStringLiteral("Text"));
            if (!body.isEmpty() && !parseEntry(body, cat.Body))
                ok = false;
            if (!borders.isEmpty() && !parseEntry(borders, cat.Borders))
                ok = false;
            if (!text.isEmpty())
                cat.TextColor = parseColour(text, ok);
            if (!ok) {
                if (error)
                    *error = QStringLiteral("%1: bad colour in [%2] %3").arg(path, section, prefix);
                return false;
            }
        }
    }
    return true;
}

bool TSpTBXSkinOptions::SaveToFile(const QString &path, QString *error) const
{
    IniDocument ini;
    ini.writeString(QStringLiteral("Skin"), QStringLiteral("Name"), SkinName);
    for (int c = 0; c < skncComponentCount; ++c) {
        for (int s = 0; s < sknsStateCount; ++s) {
            // Empty parts are left out, so a skin without colours is saved as its name alone;
            // loading gives them back as empty.
            const auto &cat = m_options[c][s];
            const QString section = componentName(TSpTBXSkinComponentsType(c));
            const QString prefix = stateName(TSpTBXSkinStatesType(s)) + QLatin1Char('.');
            if (!cat.Body.IsEmpty())
                ini.writeString(section, prefix + QStringLiteral("Body"), entryText(cat.Body));
            if (!cat.Borders.IsEmpty())
                ini.writeString(section, prefix + QStringLiteral("Borders"), entryText(cat.Borders));
            if (cat.TextColor != clNone)
                ini.writeString(section, prefix + QStringLiteral("Text"), colourText(cat.TextColor));
        }
    }
    IniDocument copy = ini;
    return copy.saveAs(path, error);
}

// ---------------------------------------------------------------------------------------------

void TSpTBXDarkSkin::FillOptions()
{
    // The numbers below are TColor values with blue first and red last: 0x353434 is #343435 on the
    // screen.
    SkinName = QStringLiteral("Dark");
    constexpr TColor N = clNone;
    // The first number of each array is the type, the other four are colours. An array without a
    // colour leaves the entry as it is instead of clearing it, which matters for components filled
    // by CopyOptions.
    auto set = [this](TSpTBXSkinComponentsType c, TSpTBXSkinStatesType s, std::array<TColor, 5> body,
                      std::array<TColor, 5> borders, TColor text) {
        auto &cat = Options(c, s);
        if (body[1] != N || body[2] != N || body[3] != N || body[4] != N)
            cat.Body.Reset(int(body[0]), body[1], body[2], body[3], body[4]);
        if (borders[1] != N || borders[2] != N || borders[3] != N || borders[4] != N)
            cat.Borders.Reset(int(borders[0]), borders[1], borders[2], borders[3], borders[4]);
        if (text != N)
            cat.TextColor = text;
    };
    // Passed where a state has no body or border of its own to set.
    const std::array<TColor, 5> none{0, N, N, N, N};
    // A fill of type 0 with one colour.
    auto b = [](TColor c1) { return std::array<TColor, 5>{0, c1, N, N, N}; };
    auto frame = [](int type, TColor c1, TColor c2, TColor c3, TColor c4) {
        return std::array<TColor, 5>{type, c1, c2, c3, c4};
    };

    set(skncDock, sknsNormal, b(0x363535), none, N);
    set(skncDockablePanel, sknsNormal, b(0x363535), frame(0, 0x353434, N, N, 0x353434), N);
    set(skncDockablePanelTitleBar, sknsNormal, b(0x191919), none, N);
    set(skncPanel, sknsNormal, b(0x363535), frame(0, 0x191919, N, N, 0x191919), 0xD5D5D5);
    set(skncPopup, sknsNormal, b(0x282727), frame(0, 0x191919, N, N, 0x191919), 0xD5D5D5);
    set(skncStatusBar, sknsNormal, b(0x282727), none, N);
    set(skncSplitter, sknsNormal, b(0x282727), none, N);
    set(skncToolbar, sknsNormal, b(0x282727), frame(0, 0x353434, N, N, 0x191919), N);
    // Has to stand after the toolbar's colours are set, or there would be nothing to copy.
    CopyOptions(skncToolbar, skncMenuBar);
    set(skncWindow, sknsNormal, b(0x282727), frame(0, 0xFFFFFF, 0x191919, 0x353434, 0x080707), 0xD5D5D5);
    set(skncWindowTitleBar, sknsNormal, b(0x191919), none, 0xD5D5D5);
    set(skncToolbarGrip, sknsNormal, frame(0, 0x151515, N, N, 0x0A2C2A), none, N);
    set(skncStatusBarGrip, sknsNormal, frame(0, 0x151515, N, N, 0x0A2C2A), none, N);
    set(skncSeparator, sknsNormal, b(0x666666), none, N);

    // The frame shared by several states of items, check boxes and edit buttons.
    const auto item494949 = frame(0, 0x494949, N, N, 0x494949);
    set(skncToolbarItem, sknsNormal, none, none, 0xD5D5D5);
    set(skncToolbarItem, sknsHotTrack, b(0x5C5C5C), item494949, 0x660066);
    set(skncToolbarItem, sknsPushed, b(0x6C6B6B), item494949, 0x000000);
    set(skncToolbarItem, sknsChecked, b(0x494949), item494949, 0xD5D5D5);
    set(skncToolbarItem, sknsCheckedAndHotTrack, b(0x7A7B7B), item494949, 0x660066);
    set(skncToolbarItem, sknsDisabled, none, none, 0x535353);
    CopyOptions(skncToolbarItem, skncMenuBarItem);
    // The two menu item lines below change only part of the copy: the pushed state gets the text
    // 0x5C5C5C but keeps the body 0x6C6B6B and the frame of the toolbar item.
    CopyOptions(skncToolbarItem, skncMenuItem);
    set(skncMenuItem, sknsPushed, none, none, 0x5C5C5C);
    set(skncMenuItem, sknsCheckedAndHotTrack, b(0x494949), none, 0x660066);

    const auto buttonUp = frame(0, 0x666666, 0x191919, 0x353434, 0x080707);
    // The four colours of buttonUp in reverse order, so light and dark edges change places and the
    // button looks pressed in.
    const auto buttonDown = frame(0, 0x080707, 0x353434, 0x191919, 0x666666);
    set(skncButton, sknsNormal, b(0x282727), buttonUp, 0xD5D5D5);
    set(skncButton, sknsDisabled, b(0x282727), buttonUp, 0x666666);
    set(skncButton, sknsHotTrack, b(0x282727), buttonUp, 0x996699);
    set(skncButton, sknsPushed, b(0x282727), buttonDown, 0xD5D5D5);
    set(skncButton, sknsChecked, b(0x282727), buttonDown, 0xD5D5D5);
    set(skncButton, sknsCheckedAndHotTrack, b(0x282727), buttonDown, 0x996699);

    set(skncListItem, sknsHotTrack, b(0x313232), frame(0, 0x727272, N, N, 0x727272), 0x996699);
    set(skncListItem, sknsChecked, b(0x5C5C5C), item494949, 0xD5D5D5);
    set(skncListItem, sknsCheckedAndHotTrack, b(0x0B0B0B), frame(0, 0x2A2A2A, N, N, 0x2A2A2A), 0x996699);

    const auto box535353 = frame(0, 0x535353, N, N, 0x535353);
    // Goes with the hover states of check boxes, edit buttons and the like.
    const auto box996699 = frame(0, 0x996699, N, N, 0x996699);
    set(skncCheckBox, sknsNormal, b(0x353536), box535353, 0xD5D5D5);
    set(skncCheckBox, sknsHotTrack, b(0x353536), box996699, 0x996699);
    set(skncCheckBox, sknsPushed, b(0x6C6B6B), item494949, 0xD5D5D5);
    set(skncCheckBox, sknsChecked, b(0x494949), item494949, 0xD5D5D5);
    set(skncCheckBox, sknsCheckedAndHotTrack, b(0x353536), box996699, 0x996699);
    set(skncCheckBox, sknsDisabled, b(0x353536), box535353, N);
    // Comes after all six check box states, so radio buttons get the full set.
    CopyOptions(skncCheckBox, skncRadioButton);

    set(skncEditFrame, sknsNormal, none, frame(1, N, 0x494949, 0x494949, N), N);
    set(skncEditFrame, sknsDisabled, none, frame(1, N, 0x535353, 0x535353, N), N);
    set(skncEditFrame, sknsHotTrack, none, frame(1, N, 0x996699, 0x996699, N), N);

    set(skncEditButton, sknsNormal, b(0x282727), item494949, 0xD5D5D5);
    set(skncEditButton, sknsDisabled, b(0x282727), frame(0, 0x5C5C5C, N, N, 0x5C5C5C), 0x666666);
    set(skncEditButton, sknsHotTrack, b(0x5C5C5C), box996699, 0x660066);
    set(skncEditButton, sknsPushed, b(0x6C6B6B), box996699, 0x000000);
    set(skncEditButton, sknsChecked, b(0x494949), item494949, 0xD5D5D5);
    set(skncEditButton, sknsCheckedAndHotTrack, b(0x7A7B7B), box996699, 0x660066);

    const auto line191919 = frame(0, 0x191919, N, N, 0x191919);
    set(skncTab, sknsNormal, b(0x282727), none, 0xD5D5D5);
    set(skncTab, sknsHotTrack, b(0x282727), line191919, 0x996699);
    set(skncTab, sknsChecked, b(0x363535), line191919, 0xD5D5D5);
    set(skncTab, sknsCheckedAndHotTrack, b(0x363535), line191919, 0x996699);
    set(skncTabBackground, sknsNormal, b(0x363535), line191919, N);

    set(skncProgressBar, sknsNormal, b(0x363535), line191919, 0xD5D5D5);
    set(skncProgressBar, sknsHotTrack, b(0x494949), frame(1, 0x191919, N, N, 0x191919), 0x996699);
    set(skncTrackBar, sknsNormal, b(0x363535), line191919, 0x191919);
    set(skncTrackBar, sknsHotTrack, b(0x494949), frame(1, 0x996699, N, N, 0x996699), N);
    set(skncTrackBarButton, sknsNormal, b(0x191919), frame(1, 0x494949, N, N, 0x494949), N);
    set(skncTrackBarButton, sknsPushed, b(0x363535), frame(1, 0x494949, N, N, 0x494949), N);

    set(skncHeader, sknsNormal, b(0x282727), frame(0, 0x353434, N, N, 0x191919), 0xD5D5D5);
    set(skncHeader, sknsHotTrack, b(0x282727), frame(0, 0x996699, 0x191919, 0x353434, 0x996699), 0x996699);
}

// ---------------------------------------------------------------------------------------------

QColor TColorToQColor(TColor color, const QPalette &pal)
{
    // No colour gives an invalid QColor; SkinPalette tests for that and then leaves the role as it
    // was.
    if (color == clNone || color == clDefault)
        return {};
    const quint32 raw = quint32(color);
    // A top byte of FF marks a system colour, whose number is in the lowest byte: 0xFF00000F is
    // number 15, the button face. Numbers not listed get the window colour.
    if ((raw & 0xFF000000u) == 0xFF000000u) {
        switch (raw & 0xFFu) {
        case 5: // window
            return pal.color(QPalette::Base);
        case 8: // window text
            return pal.color(QPalette::Text);
        case 13: // highlight
        case 29: // menu highlight
            return pal.color(QPalette::Highlight);
        case 14: // highlight text
            return pal.color(QPalette::HighlightedText);
        case 15: // button face
            return pal.color(QPalette::Button);
        case 16: // button shadow
            return pal.color(QPalette::Mid);
        case 17: // grey text
            return pal.color(QPalette::Disabled, QPalette::Text);
        case 18: // button text
            return pal.color(QPalette::ButtonText);
        case 20: // 3-D highlight
            return pal.color(QPalette::Light);
        case 22: // 3-D light
            return pal.color(QPalette::Midlight);
        case 23: // info text
            return pal.color(QPalette::ToolTipText);
        case 24: // info background
            return pal.color(QPalette::ToolTipBase);
        case 26: // hot light
            return pal.color(QPalette::Link);
        default:
            return pal.color(QPalette::Window);
        }
    }
    // Red is the lowest byte: 0x0A2C2A gives red 2A, green 2C and blue 0A.
    return QColor(int(raw & 0xFF), int((raw >> 8) & 0xFF), int((raw >> 16) & 0xFF));
}

QColor TColorToQColor(TColor color)
{
    // The result for a system colour depends on the palette at the time of the call, so it can
    // differ after a change of skin.
    return TColorToQColor(color, QGuiApplication::palette());
}

TColor QColorToTColor(const QColor &color)
{
    // The counterpart of the invalid colour that TColorToQColor returns for clNone, so having no
    // colour survives the way there and back.
    if (!color.isValid())
        return clNone;
    // Transparency is dropped. The top byte stays zero, so the result is not mistaken for a system
    // colour.
    return TColor(quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16));
}

// ---------------------------------------------------------------------------------------------

TSpTBXSkinManager &TSpTBXSkinManager::instance()
{
    static TSpTBXSkinManager manager;
    return manager;
}

TSpTBXSkinManager::TSpTBXSkinManager()
{
    // Given a name but no colours, so choosing it brings back the desktop's look.
    auto defaultSkin = std::make_shared<TSpTBXSkinOptions>();
    defaultSkin->SkinName = QStringLiteral("Default");
    m_skins.insert(defaultSkin->SkinName.toLower(), defaultSkin);
    auto dark = std::make_shared<TSpTBXDarkSkin>();
    m_skins.insert(dark->SkinName.toLower(), dark);
}

void TSpTBXSkinManager::rememberDesktopLook()
{
    // Taken only once, since after a skin is set the palette and style are no longer the
    // desktop's. Without a QApplication nothing is noted, and the next call tries again.
    if (m_desktopLookKnown || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_desktopLookKnown = true;
    m_defaultPalette = QApplication::palette();
    m_defaultStyle = ApplicationStyleName();
}

const TSpTBXSkinOptions &TSpTBXSkinManager::CurrentSkin() const
{
    // Dereferenced without a test, so m_current has to name a skin in the map. SetSkin stores only
    // names it has found there.
    return *m_skins.value(m_current.toLower());
}

QStringList TSpTBXSkinManager::SkinsList() const
{
    QStringList names;
    for (const auto &skin : m_skins)
        names << skin->SkinName;
    // The map goes by lower-case key; the list shows the names in their own spelling.
    names.sort(Qt::CaseInsensitive);
    return names;
}

bool TSpTBXSkinManager::HasSkin(const QString &name) const
{
    return m_skins.contains(name.toLower());
}

// A skin of the same name, in whatever case, is replaced, the built-in ones too. An empty result
// means the file could not be loaded.
QString TSpTBXSkinManager::AddSkinFromFile(const QString &path, bool applyIfCurrent)
{
    auto skin = std::make_shared<TSpTBXSkinOptions>();
    if (!skin->LoadFromFile(path))
        return {};
    const QString key = skin->SkinName.toLower();
    const bool isCurrent = key == m_current.toLower();
    m_skins.insert(key, skin);
    // Without applyIfCurrent the palette keeps the old colours until the next SetSkin, though
    // CurrentSkin already returns the new skin.
    if (isCurrent && applyIfCurrent)
        SetSkin(skin->SkinName);
    return skin->SkinName;
}

QPalette TSpTBXSkinManager::SkinPalette(const TSpTBXSkinOptions &skin) const
{
    // The desktop's palette has to be known before the lines below use it, even when no skin has
    // been set yet.
    const_cast<TSpTBXSkinManager *>(this)->rememberDesktopLook();
    if (skin.HasNoColours())
        return m_desktopLookKnown ? m_defaultPalette : QGuiApplication::palette();

    // Roles the skin says nothing about keep Fusion's colours, which suit the style SetSkin
    // chooses for skins with colours.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette pal = fusion ? fusion->standardPalette() : QPalette();
    auto body = [&](TSpTBXSkinComponentsType c, TSpTBXSkinStatesType s = sknsNormal) {
        // System colours inside a skin are looked up in the desktop's palette, not in that of the
        // skin now showing.
        return TColorToQColor(skin.Options(c, s).Body.Color1, m_defaultPalette);
    };
    auto text = [&](TSpTBXSkinComponentsType c, TSpTBXSkinStatesType s = sknsNormal) {
        return TColorToQColor(skin.Options(c, s).TextColor, m_defaultPalette);
    };
    // Writes all three groups, Disabled included, and skips colours the skin does not have.
    auto setBoth = [&](QPalette::ColorRole role, const QColor &c) {
        if (c.isValid()) {
            pal.setColor(QPalette::Active, role, c);
            pal.setColor(QPalette::Inactive, role, c);
            pal.setColor(QPalette::Disabled, role, c);
        }
    };
    // The Window role comes from the panel component, while the window component below gives Base.
    // In Dark that makes #353536 behind the controls and #272728 in lists and fields.
    setBoth(QPalette::Window, body(skncPanel));
    setBoth(QPalette::WindowText, text(skncPanel));
    setBoth(QPalette::Base, body(skncWindow));
    setBoth(QPalette::AlternateBase, body(skncListItem, sknsHotTrack));
    setBoth(QPalette::Text, text(skncWindow));
    setBoth(QPalette::Button, body(skncButton));
    setBoth(QPalette::ButtonText, text(skncButton));
    setBoth(QPalette::ToolTipBase, body(skncPopup));
    setBoth(QPalette::ToolTipText, text(skncPopup));
    setBoth(QPalette::PlaceholderText, text(skncButton, sknsDisabled));
    setBoth(QPalette::Highlight, body(skncListItem, sknsChecked));
    setBoth(QPalette::HighlightedText, text(skncListItem, sknsChecked));
    setBoth(QPalette::Link, text(skncButton, sknsHotTrack));
    // One border colour yields all the shades for edges: from #666666 in Dark, Mid becomes #444444
    // and Dark #333333.
    const QColor border = TColorToQColor(skin.Options(skncButton).Borders.Color1, m_defaultPalette);
    if (border.isValid()) {
        setBoth(QPalette::Light, border.lighter(130));
        setBoth(QPalette::Midlight, border);
        setBoth(QPalette::Mid, border.darker(150));
        setBoth(QPalette::Dark, border.darker(200));
        setBoth(QPalette::Shadow, QColor(Qt::black));
    }
    // Has to follow the setBoth calls, which gave the disabled texts the same colours as the
    // active ones.
    const QColor disabled = text(skncButton, sknsDisabled);
    if (disabled.isValid()) {
        pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    }
    return pal;
}

namespace
{

// Menus made before the skin changed keep the palette they were made with (Qt's change of the
// application palette passes them by): each menu whose colours no one chose takes the new one.
void menusTakeTheApplicationPalette()
{
    // An empty palette sets no role of its own, so the menu takes the application's colours and
    // still counts as one whose colours no one chose at the next change.
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<QMenu *>(w) && !w->testAttribute(Qt::WA_SetPalette))
            w->setPalette(QPalette());
}

} // namespace

bool TSpTBXSkinManager::SetSkin(const QString &name)
{
    // An unknown name returns false with style, palette and current skin untouched, and no signal
    // is sent.
    const auto skin = m_skins.value(name.toLower());
    if (!skin)
        return false;
    rememberDesktopLook();
    // Takes the skin's own spelling, whatever case the caller used.
    m_current = skin->SkinName;
    // Without a QApplication only the name changes and the signal goes out.
    if (m_desktopLookKnown) {
        if (skin->HasNoColours()) {
            // The style is set only when it differs, which spares the widgets a needless
            // restyling, and before the palette, so that the palette has the last word.
            if (ApplicationStyleName() != m_defaultStyle)
                SetApplicationStyle(m_defaultStyle);
            QApplication::setPalette(m_defaultPalette);
        } else {
            // Fusion draws from the palette, where a native style may keep its own colours.
            if (ApplicationStyleName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
                SetApplicationStyle(QStringLiteral("Fusion"));
            QApplication::setPalette(SkinPalette(*skin));
        }
        // Comes after setPalette, since the menus take up the application palette as it is now.
        menusTakeTheApplicationPalette();
    }
    // Sent even when the same skin is set again, so a skin reloaded by AddSkinFromFile also
    // reaches the listeners.
    Q_EMIT skinChanged(m_current);
    return true;
}

} // namespace qb

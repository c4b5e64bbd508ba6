// SPDX-License-Identifier: GPL-3.0-or-later
// Skins: named sets of colours per component and state, the skin manager that knows them and
// switches the current one at run time, and the palette a skin gives the Fusion style.
//
// A skin file is our own ini file (folder Skins): [Skin] Name=..., then one section per component
// ("Panel", "Button", ...) with keys "<State>.Body", "<State>.Borders" and "<State>.Text".
// Body and borders are "<gradient type>:<colour 1>,<colour 2>,<colour 3>,<colour 4>", a colour
// written "#RRGGBB" or "-" for none; Text is one colour. A skin without any colour (the shipped
// "Default") stands for the desktop's own palette.
#pragma once

#include "common/QuillbarrowSetting.h"
#include "common/clsQBShellItem.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class QStyle;

namespace qb
{

enum TSpTBXSkinComponentsType : quint8 {
    skncDock,
    skncDockablePanel,
    skncDockablePanelTitleBar,
    skncPanel,
    skncPopup,
    skncStatusBar,
    skncSplitter,
    skncToolbar,
    skncMenuBar,
    skncWindow,
    skncWindowTitleBar,
    skncToolbarGrip,
    skncStatusBarGrip,
    skncSeparator,
    skncToolbarItem,
    skncMenuBarItem,
    skncMenuItem,
    skncButton,
    skncListItem,
    skncCheckBox,
    skncRadioButton,
    skncEditFrame,
    skncEditButton,
    skncTab,
    skncTabBackground,
    skncProgressBar,
    skncTrackBar,
    skncTrackBarButton,
    skncHeader,
    skncComponentCount
};

enum TSpTBXSkinStatesType : quint8 {
    sknsNormal,
    sknsDisabled,
    sknsHotTrack,
    sknsPushed,
    sknsChecked,
    sknsCheckedAndHotTrack,
    sknsStateCount
};

// Colours 1-4 of a body or border, with the gradient type; clNone = no colour.
struct TSpTBXSkinOptionEntry {
    int SkinType = 0;
    TColor Color1 = clNone, Color2 = clNone, Color3 = clNone, Color4 = clNone;
    void Reset(int type, TColor c1, TColor c2 = clNone, TColor c3 = clNone, TColor c4 = clNone)
    {
        SkinType = type;
        Color1 = c1;
        Color2 = c2;
        Color3 = c3;
        Color4 = c4;
    }
    bool IsEmpty() const
    {
        return Color1 == clNone && Color2 == clNone && Color3 == clNone && Color4 == clNone;
    }
    bool operator==(const TSpTBXSkinOptionEntry &) const = default;
};

struct TSpTBXSkinOptionCategory {
    TSpTBXSkinOptionEntry Body;
    TSpTBXSkinOptionEntry Borders;
    TColor TextColor = clNone;
    bool IsEmpty() const { return Body.IsEmpty() && Borders.IsEmpty() && TextColor == clNone; }
    bool operator==(const TSpTBXSkinOptionCategory &) const = default;
};

// The colours of one skin.
class TSpTBXSkinOptions
{
public:
    virtual ~TSpTBXSkinOptions() = default;

    QString SkinName;
    TSpTBXSkinOptionCategory &Options(TSpTBXSkinComponentsType c, TSpTBXSkinStatesType s = sknsNormal)
    {
        return m_options[c][s];
    }
    const TSpTBXSkinOptionCategory &Options(TSpTBXSkinComponentsType c,
                                            TSpTBXSkinStatesType s = sknsNormal) const
    {
        return m_options[c][s];
    }
    // Copies every state of one component to another.
    void CopyOptions(TSpTBXSkinComponentsType from, TSpTBXSkinComponentsType to)
    {
        m_options[to] = m_options[from];
    }
    // True when the skin sets no colour at all (the desktop's palette is used).
    bool HasNoColours() const;
    virtual void FillOptions() {}

    bool LoadFromFile(const QString &path, QString *error = nullptr);
    bool SaveToFile(const QString &path, QString *error = nullptr) const;
    bool operator==(const TSpTBXSkinOptions &o) const { return m_options == o.m_options; }

    static QString componentName(TSpTBXSkinComponentsType c);
    static QString stateName(TSpTBXSkinStatesType s);

private:
    std::array<std::array<TSpTBXSkinOptionCategory, sknsStateCount>, skncComponentCount> m_options{};
};

// The built-in skin "Dark".
class TSpTBXDarkSkin : public TSpTBXSkinOptions
{
public:
    TSpTBXDarkSkin() { FillOptions(); }
    void FillOptions() override;
};

// Colours written $BBGGRR <-> QColor. System colours (0xFF0000nn) resolve through `palette`.
QColor TColorToQColor(TColor color, const QPalette &palette);
QColor TColorToQColor(TColor color);
TColor QColorToTColor(const QColor &color);

// Knows the skins (built-in and loaded from files) and switches the current one: the Fusion style
// with the skin's palette, or the desktop's own style and palette for a skin without colours.
class TSpTBXSkinManager : public QObject
{
    Q_OBJECT
public:
    static TSpTBXSkinManager &instance();

    QString CurrentSkinName() const { return m_current; }
    const TSpTBXSkinOptions &CurrentSkin() const;
    QStringList SkinsList() const;
    bool HasSkin(const QString &name) const;
    // Registers a skin file; returns the skin's name, empty when the file is no skin. A file of
    // the current skin is applied at once unless `applyIfCurrent` is false (the caller applies a
    // skin itself once every file is read).
    QString AddSkinFromFile(const QString &path, bool applyIfCurrent = true);
    // Makes `name` the current skin and restyles the application; false for an unknown name.
    bool SetSkin(const QString &name);
    // The palette the skin gives (the desktop's palette for a skin without colours).
    QPalette SkinPalette(const TSpTBXSkinOptions &skin) const;
    QPalette DefaultPalette() const { return m_defaultPalette; }

Q_SIGNALS:
    void skinChanged(const QString &name);

private:
    TSpTBXSkinManager();
    void rememberDesktopLook();

    QHash<QString, std::shared_ptr<TSpTBXSkinOptions>> m_skins;
    QString m_current = QStringLiteral("Default");
    QPalette m_defaultPalette;
    QString m_defaultStyle;
    bool m_desktopLookKnown = false;
};

inline TSpTBXSkinManager &SkinManager()
{
    return TSpTBXSkinManager::instance();
}

} // namespace qb

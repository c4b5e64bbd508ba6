// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's settings of the section [QuickView]: read in table order with their defaults,
// written back in the same order into the settings file as it is at that moment.
#pragma once

#include "common/QuillbarrowSetting.h"

#include <QString>
#include <QStringList>

namespace qb {

class IniDocument;

// Delphi colour texts: a colour name ("clRed", "clWindow") or "$" and eight hexadecimal digits.
QString ColorToString(TColor color);
bool StringToColor(const QString &text, TColor &color);

class TFrmViewerIni
{
public:
    int ViGotoMode = 0;
    bool ViDetectMode = true;
    int ViModeToUse = 0;
    bool ViTextWrap = false;
    int ViTextWidth = 80;
    bool ViTextPrintNonVisible = false;
    bool ViWebOffline = true;
    QString ViANSIFontName = QStringLiteral("COURIER NEW");
    int ViANSIFontSize = 8;
    TColor ViANSIFontColor = clWindowText;
    bool ViANSIFontBold = true, ViANSIFontItalic = false;
    int ViANSIFontCharSet = 1;
    QString ViOEMFontName = QStringLiteral("COURIER NEW");
    int ViOEMFontSize = 8;
    TColor ViOEMFontColor = clWindowText;
    bool ViOEMFontBold = true, ViOEMFontItalic = false;
    int ViOEMFontCharSet = 255;
    bool ViTextOemSpecial = false;
    TColor ViTextColor = clWindow;
    TColor ViTextColorHex = 0x800000;
    TColor ViTextColorHex2 = 0xFF0000;
    TColor ViTextColorHexBack = clWindow;
    bool ViTextWidthFit = false;
    bool ViTextWidthFitHex = false;
    int ViTextMaxLineLength = 1000;
    QString ViATViewerOptionsExtText;
    QString ViATViewerOptionsExtWeb;
    QString ViATViewerOptionsExtRTF;
    QString ViPEExtensions = QStringLiteral("exe,dll,ocx,drv,vxd,sys,386");
    bool ViPluginsHighPriority = true;
    bool ViFindWholeWord = false;
    bool ViFindCaseSensitive = false;
    bool ViFindHexa = false;
    bool ViFindHighlightAll = false;
    TColor ViFindFailColor = 16751001;
    QString ViMMFrameworkOrder = QStringLiteral("012");
    bool ViMMRepeat = true;
    bool ViMMShowMetadataPane = true;
    int ViMMAudioVisualizer = 2;
    bool ViMMAudioVisShowPresetName = false;

    // What the frame holds when it saves: lists as the viewer control has them now.
    struct SaveState {
        QString extInternet, extRTF;
        QStringList binaryExtensions; // sorted
        QString engineOrder;          // the frame's current engine order as digits
        bool showMetadataPane = true;
        int audioVisualType = 2;
        bool audioVisShowPresetName = false;
        bool repeat = true;
    };

    QString FileName;

    void Load(const IniDocument &ini, const QString &section);
    void Save(IniDocument &ini, const QString &section, const SaveState &state);
};

} // namespace qb

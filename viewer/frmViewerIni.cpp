// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmViewerIni.h"

#include "platform/IniDocument.h"

namespace qb {

namespace {

// Moves the viewer's settings between one ini section and the fields of TFrmViewerIni, and turns
// colours into text and back. Load fills the fields, handing a default along with each key it
// reads. Save writes the fields back together with the values in SaveState, which the frame
// supplies because they are held outside this object while it runs. The key names are spelled out
// separately in both methods, so a key renamed in one must be renamed in the other, or the stored
// value is no longer found. FindFailColor travels as text through ColorToString and StringToColor,
// the other colours as integers.
struct NamedColor {
    const char *name;
    TColor value;
};

// Plain colours keep blue in the high byte and red in the low one: clRed is 0x0000FF, clBlue
// 0xFF0000. Entries with FF in the top byte are Delphi's system colours, numbered in the low byte,
// so clWindow is number 5. Both conversions search this one table, so a name that is written can
// be read again.
const NamedColor kColors[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
    {"clScrollBar", TColor(0xFF000000)}, {"clBackground", TColor(0xFF000001)},
    {"clActiveCaption", TColor(0xFF000002)}, {"clInactiveCaption", TColor(0xFF000003)},
    {"clMenu", TColor(0xFF000004)}, {"clWindow", TColor(0xFF000005)}, {"clWindowFrame", TColor(0xFF000006)},
    {"clMenuText", TColor(0xFF000007)}, {"clWindowText", TColor(0xFF000008)},
    {"clCaptionText", TColor(0xFF000009)}, {"clActiveBorder", TColor(0xFF00000A)},
    {"clInactiveBorder", TColor(0xFF00000B)}, {"clAppWorkSpace", TColor(0xFF00000C)},
    {"clHighlight", TColor(0xFF00000D)}, {"clHighlightText", TColor(0xFF00000E)},
    {"clBtnFace", TColor(0xFF00000F)}, {"clBtnShadow", TColor(0xFF000010)}, {"clGrayText", TColor(0xFF000011)},
    {"clBtnText", TColor(0xFF000012)}, {"clInactiveCaptionText", TColor(0xFF000013)},
    {"clBtnHighlight", TColor(0xFF000014)}, {"cl3DDkShadow", TColor(0xFF000015)}, {"cl3DLight", TColor(0xFF000016)},
    {"clInfoText", TColor(0xFF000017)}, {"clInfoBk", TColor(0xFF000018)},
};

} // namespace

// A colour found in the table gives its name, any other the "$" form. The cast to quint32 keeps a
// colour with the top bit set from being printed with a minus sign, and the zero fill keeps eight
// digits: 0xFF9999 becomes "$00FF9999".
QString ColorToString(TColor color)
{
    for (const auto &c : kColors)
        if (c.value == color)
            return QString::fromLatin1(c.name);
    return QStringLiteral("$%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

// Names are tried before numbers, without regard to case or surrounding blanks. On failure the
// caller's colour is left untouched, so the caller must supply its own fallback, as Load does for
// FindFailColor.
bool StringToColor(const QString &text, TColor &color)
{
    const QString t = text.trimmed();
    for (const auto &c : kColors)
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            color = c.value;
            return true;
        }
    qint64 v = 0;
    // The range spans signed and unsigned 32-bit values, because the same colour can be spelled
    // either way: -16777208 and 4278190088 both end as 0xFF000008, clWindowText. Values outside it
    // are refused instead of being cut to 32 bits.
    if (!IniDocument::parseInteger(t, v) || v < INT32_MIN || v > UINT32_MAX)
        return false;
    color = TColor(quint32(v));
    return true;
}

void TFrmViewerIni::Load(const IniDocument &ini, const QString &s)
{
    auto b = [&](const char *k, bool d) { return ini.readBool(s, QLatin1String(k), d); };
    auto i = [&](const char *k, int d) { return ini.readInteger(s, QLatin1String(k), d); };
    auto str = [&](const char *k, const QString &d) { return ini.readString(s, QLatin1String(k), d); };
    ViGotoMode = i("TextGotoMode", 0);
    ViDetectMode = b("ModeDetect", true);
    // A number outside the range is pulled to the nearer end: 15 becomes 11 and -3 becomes 0.
    ViModeToUse = std::clamp(i("ModeToUse", 0), 0, 11);
    ViTextWrap = b("TextWrap", false);
    ViTextWidth = i("TextWidth", 80);
    ViTextPrintNonVisible = b("TextPrintNonVisible", false);
    ViWebOffline = b("WebOffline", true);
    ViANSIFontName = str("TextFontName", QStringLiteral("COURIER NEW"));
    ViANSIFontSize = i("TextFontSize", 8);
    ViANSIFontColor = i("TextFontColor", clWindowText);
    ViANSIFontBold = b("TextFontStyleBold", true);
    ViANSIFontItalic = b("TextFontStyleItalic", false);
    // Only the low eight bits survive the cast, so 256 would turn into 0 and -1 into 255.
    ViANSIFontCharSet = quint8(i("TextFontCharset", 1));
    ViOEMFontName = str("TextFontOemName", QStringLiteral("COURIER NEW"));
    ViOEMFontSize = i("TextFontOemSize", 8);
    ViOEMFontColor = i("TextFontOemColor", clWindowText);
    ViOEMFontBold = b("TextFontOemStyleBold", true);
    ViOEMFontItalic = b("TextFontOemStyleItalic", false);
    ViOEMFontCharSet = quint8(i("TextFontOemCharset", 255));
    // No key is read for this one; each Load sets it back to false.
    ViTextOemSpecial = false;
    ViTextColor = i("TextBackColor", clWindow);
    ViTextColorHex = i("TextHexColor1", 0x800000);
    ViTextColorHex2 = i("TextHexColor2", 0xFF0000);
    ViTextColorHexBack = i("TextHexColorBack", clWindow);
    ViTextWidthFit = b("TextWidthFit", false);
    ViTextWidthFitHex = b("TextWidthFit", false);
    ViTextMaxLineLength = i("TextMaxLineLength", 1000);
    ViATViewerOptionsExtText = str("ExtText", {});
    ViATViewerOptionsExtWeb = str("ExtInternet", {});
    ViATViewerOptionsExtRTF = str("ExtRTF", {});
    // Lower case here gives later comparisons one spelling, however the list was typed in the
    // file.
    ViPEExtensions = str("ExtPE", QStringLiteral("exe,dll,ocx,drv,vxd,sys,386")).toLower();
    ViPluginsHighPriority = b("PluginsHighPriority", true);
    ViFindWholeWord = b("FindWholeWord", false);
    ViFindCaseSensitive = b("CaseSensitive", false);
    ViFindHexa = b("FindHexa", false);
    ViFindHighlightAll = b("FindHighlightAll", false);
    // The default text and the fallback number are the same colour, 0xFF9999 being 16751001. The
    // text serves a missing key, the number a value that StringToColor refuses.
    if (!StringToColor(str("FindFailColor", QStringLiteral("$00FF9999")), ViFindFailColor))
        ViFindFailColor = 16751001;
    ViMMFrameworkOrder = str("MMFrameworkOrder", QStringLiteral("012"));
    ViMMRepeat = b("RepeatMultimediaPlaylist", true);
    ViMMShowMetadataPane = b("MMShowMetadataPane", true);
    ViMMAudioVisualizer = i("MMAudioVisualType", 2);
    ViMMAudioVisShowPresetName = b("MMAudioVisShowPresetName", false);
}

void TFrmViewerIni::Save(IniDocument &ini, const QString &s, const SaveState &st)
{
    auto b = [&](const char *k, bool v) { ini.writeBool(s, QLatin1String(k), v); };
    auto i = [&](const char *k, qint64 v) { ini.writeInteger(s, QLatin1String(k), v); };
    auto str = [&](const char *k, const QString &v) { ini.writeString(s, QLatin1String(k), v); };
    // The field follows the frame's value too, so this object agrees with what is written under
    // MMAudioVisualType further down.
    ViMMAudioVisualizer = st.audioVisualType;
    i("TextGotoMode", ViGotoMode);
    b("ModeDetect", ViDetectMode);
    // With detection on, the key is not written at all, so a mode stored earlier stays in the file
    // as it was.
    if (!ViDetectMode)
        i("ModeToUse", ViModeToUse);
    b("TextWrap", ViTextWrap);
    i("TextWidth", ViTextWidth);
    b("TextPrintNonVisible", ViTextPrintNonVisible);
    b("WebOffline", ViWebOffline);
    str("TextFontName", ViANSIFontName);
    i("TextFontSize", ViANSIFontSize);
    i("TextFontColor", ViANSIFontColor);
    b("TextFontStyleBold", ViANSIFontBold);
    b("TextFontStyleItalic", ViANSIFontItalic);
    i("TextFontCharset", ViANSIFontCharSet);
    str("TextFontOemName", ViOEMFontName);
    i("TextFontOemSize", ViOEMFontSize);
    i("TextFontOemColor", ViOEMFontColor);
    b("TextFontOemStyleBold", ViOEMFontBold);
    b("TextFontOemStyleItalic", ViOEMFontItalic);
    i("TextFontOemCharset", ViOEMFontCharSet);
    i("TextBackColor", ViTextColor);
    i("TextHexColor1", ViTextColorHex);
    i("TextHexColor2", ViTextColorHex2);
    i("TextHexColorBack", ViTextColorHexBack);
    b("TextWidthFit", ViTextWidthFit);
    i("TextMaxLineLength", ViTextMaxLineLength);
    str("MMFrameworkOrder", ViMMFrameworkOrder);
    str("ExtText", ViATViewerOptionsExtText);
    // This list and the next two come from the state, not from the fields, so the fields keep what
    // Load gave them.
    str("ExtInternet", st.extInternet);
    str("ExtRTF", st.extRTF);
    str("ExtPE", st.binaryExtensions.join(QLatin1Char(',')));
    b("FindWholeWord", ViFindWholeWord);
    b("CaseSensitive", ViFindCaseSensitive);
    b("FindHexa", ViFindHexa);
    b("FindHighlightAll", ViFindHighlightAll);
    str("FindFailColor", ColorToString(ViFindFailColor));
    ViMMFrameworkOrder = st.engineOrder;
    b("MMShowMetadataPane", st.showMetadataPane);
    i("MMAudioVisualType", st.audioVisualType);
    b("MMAudioVisShowPresetName", st.audioVisShowPresetName);
    b("RepeatMultimediaPlaylist", st.repeat);
}

} // namespace qb

// The viewer frame's settings: read, applied to its views, and written.
#include "viewer/frmViewer.h"

#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "platform/FontFamilies.h"
#include "platform/IniDocument.h"
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"
#include "viewer/frmDSci.h"
#include "viewer/frmViewerIni.h"

#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QSignalBlocker>
#include <QTextBrowser>

namespace qb {

// ---- settings ----------------------------------------------------------------------------------

void TFrmViewer::LoadFromIni(const QString &IniFile, const QString &IniSection)
{
    ViewerIni = std::make_unique<TFrmViewerIni>();
    ViewerIni->FileName = IniFile;
    IniDocument ini;
    if (IniFile != QLatin1String("DummyFile"))
        ini.load(IniFile);
    ViewerIni->Load(ini, IniSection);
    UpdateViewerSettings();
}

void TFrmViewer::UpdateViewerSettings()
{
    if (!ViewerIni || !ATViewer1)
        return;
    TFrmViewerIni &v = *ViewerIni;
    if (!v.ViDetectMode)
        FModeToUse = TQBViewerMode(std::clamp(v.ViModeToUse, 0, 11));
    TQBATBinHex *bin = ATViewer1->QBBinHex();
    bin->setTextWrap(v.ViTextWrap);
    bin->setTextWidth(v.ViTextWidth);
    bin->setNonPrintable(v.ViTextPrintNonVisible);
    if (frmScintilla) {
        frmScintilla->setWordWrap(v.ViTextWrap);
        frmScintilla->setShowNonPrintable(v.ViTextPrintNonVisible);
    }
    for (auto [name, on] : {std::pair {"TBXItWordWrap", v.ViTextWrap}, {"TBXItNonPrintable", v.ViTextPrintNonVisible}}) {
        QAction *a = m_actions.value(QLatin1String(name));
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
    // "COURIER NEW" is seldom installed here: the font configuration's substitute for it (a
    // metric-compatible clone) is asked for by name, so that Qt does not search every installed
    // font for a fallback, and the system's fixed font stands in when there is no fixed one.
    const QString family = InstalledFontFamilyFor(v.ViANSIFontName);
    QFont font(family.isEmpty() ? v.ViANSIFontName : family, std::max(1, v.ViANSIFontSize));
    if (family.isEmpty() || !QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(std::max(1, v.ViANSIFontSize + 2));
    }
    font.setBold(v.ViANSIFontBold);
    font.setItalic(v.ViANSIFontItalic);
    bin->setTextFont(font);
    const bool rtfFile = ATViewer1->mode() == TQBATViewer::vmodeRTF && FExtension.toUpper() == QLatin1String("RTF");
    const QColor fg = rtfFile ? QColor(Qt::black) : FColorForeGround;
    const QColor bg = rtfFile ? QColor(Qt::white) : FColorBackGround;
    bin->setColors(fg, bg, FColorForeGroundSel, FColorBackGroundSel);
    if (frmScintilla && frmScintilla->property("qbColors").value<QColor>() != FColorBackGround) {
        frmScintilla->setProperty("qbColors", FColorBackGround);
        ReloadScintillaStyles();
    }
    QPalette rp = ATViewer1->richEdit()->palette();
    rp.setColor(QPalette::Base, bg);
    rp.setColor(QPalette::Text, fg);
    ATViewer1->richEdit()->setPalette(rp);
    const QColor hexBack = v.ViTextColorHexBack == clWindow ? FColorBackGround : TColorToQColor(v.ViTextColorHexBack);
    QColor hex1 = TColorToQColor(v.ViTextColorHex), hex2 = TColorToQColor(v.ViTextColorHex2);
    // The stored colours suit a light background; on a dark one they are shown inverted.
    if (ColorBrightness(hexBack) <= 128) {
        hex1 = ColorBrightness(hex1) <= 128 ? InvertColor(hex1) : hex1;
        hex2 = ColorBrightness(hex2) <= 128 ? InvertColor(hex2) : hex2;
    }
    bin->setHexColors(hex1, hex2, hexBack);
    bin->setMaxLineLength(std::max(1, v.ViTextMaxLineLength));
    ATViewer1->setExtensionLists(v.ViATViewerOptionsExtText, v.ViATViewerOptionsExtRTF, v.ViATViewerOptionsExtWeb);
    SetBinaryExtensions(v.ViPEExtensions);
    LastSearchWholeWord = v.ViFindWholeWord;
    LastSearchCaseSensitive = v.ViFindCaseSensitive;
    LastSearchHexa = v.ViFindHexa;
    LastSearchHighlightAll = v.ViFindHighlightAll;
}

bool TFrmViewer::SaveToIni(const QString &IniSection)
{
    if (!ViewerIni || ViewerIni->FileName == QLatin1String("DummyFile"))
        return false;
    // Only this section goes to the file as it is now: settings other windows wrote since this
    // viewer started stay.
    std::unique_ptr<IniDocument> ini = OpenIniForSave(ViewerIni->FileName, 2000);
    if (!ini)
        return false;
    SaveToIniDocument(*ini, IniSection);
    return ini->save();
}

void TFrmViewer::SaveToIniDocument(IniDocument &ini, const QString &IniSection)
{
    if (!ViewerIni)
        return;
    TFrmViewerIni::SaveState st;
    st.extInternet = ATViewer1->extWeb();
    st.extRTF = ATViewer1->extRTF();
    st.binaryExtensions = ViewerLists().binary;
    st.engineOrder = ViewerIni->ViMMFrameworkOrder;
    st.showMetadataPane = ViewerIni->ViMMShowMetadataPane;
    st.audioVisualType = ViewerIni->ViMMAudioVisualizer;
    st.audioVisShowPresetName = ViewerIni->ViMMAudioVisShowPresetName;
    st.repeat = ViewerIni->ViMMRepeat;
    ViewerIni->Save(ini, IniSection, st);
}

} // namespace qb

/*
 * Applies the colour and zoom options to the engine in two ways: as page properties (window
 * colour, zoom factor) and as named style sheets. ApplyEngineOptionsToSites does both for the
 * existing pages, while a new page needs only the properties, since its documents take the sheets
 * from the profile. The window-colour hook is a flag that ApplyPageState consults, plus a repaint
 * of the pages present when it changes.
 */
#include "browser/EngineOptions.h"

#include "appcore/ParaBlock.h"
#include "browser/CustomControlSite.h"
#include "browser/CustomOccManager.h"
#include "browser/DocumentStyles.h"
#include "browser/EngineWindows.h"
#include "browser/TextFilterSession.h"
#include "controls/GuiHelpers.h"

#include <QThread>

namespace {

constexpr char kForcedColoursStyle[] = "forced-colours";
constexpr char kBodyZoomStyle[] = "body-zoom";
// The engine's own window colour, which it paints when nothing else is asked.
const QColor kEngineWindowColor(Qt::white);
// How long the engine is given to repaint in the new colour.
constexpr unsigned long kColourChangeSettleMs = 50;

bool g_sysColorHookInstalled = false;

QColor FromRgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Every background in the reader's colour, no background pictures, the
// default text and link colours.
QString ForcedColoursSheet(const ForcedColours& colours) {
    // The empty sheet matters: passed on under the same name, it removes a style set earlier.
    if (!colours.force) return {};
    const QString colour = FromRgb(colours.rgb).name();
    return QStringLiteral(
               "*, *::before, *::after { background-color: transparent !important;"
               " background-image: none !important; color: #000000 !important; }\n"
               "html { background: %1 !important; }\n"
               "a:link, a:link * { color: #0000EE !important; }\n"
               "a:visited, a:visited * { color: #551A8B !important; }\n")
        .arg(colour);
}

QString BodyZoomSheet(const EngineZoom& zoom) {
    if (zoom.bodyZoomPercent == 0) return {};
    return QStringLiteral("body { zoom: %1%; }\n").arg(zoom.bodyZoomPercent);
}

void ApplyPageState(CCustomControlSite* site, const EngineZoom& zoom) {
    site->setBackgroundColor(g_sysColorHookInstalled ? HookedWindowColor() : kEngineWindowColor);
    site->setZoomFactor(zoom.factor);
}

}  // namespace

QColor HookedWindowColor() {
    const std::uint32_t ref = MyBackgroundColorRef(theParaBlock);
    // Red is the low byte of a COLORREF, whereas FromRgb expects it in the high one. The default
    // 0xF1EBE4 gives red 228, green 235, blue 241.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

bool IsSysColorHookInstalled() { return g_sysColorHookInstalled; }

void InstallSysColorHook() {
    if (theParaBlock.GetInt(PARA_USE_MY_BKCOLOR) != kUseMyColourAlways || g_sysColorHookInstalled) return;
    // This may handle events for some seconds. If no browser appears the flag stays clear, so a
    // later call can try again.
    if (!WaitForBrowserWindow()) return;
    g_sysColorHookInstalled = true;
    for (CCustomControlSite* site : GetControlContainerManager()->Sites()) {
        site->setBackgroundColor(HookedWindowColor());
    }
    QThread::msleep(kColourChangeSettleMs);
    PumpMessages();
}

void RemoveSysColorHook() {
    if (!g_sysColorHookInstalled) return;
    g_sysColorHookInstalled = false;
    for (CCustomControlSite* site : GetControlContainerManager()->Sites()) site->setBackgroundColor(kEngineWindowColor);
}

void ApplyEngineOptionsToSites() {
    CCustomOccManager* manager = GetControlContainerManager();
    // The colours come from the registry key, so WriteIEColorOptions must have run before for a
    // change to show. The zoom is taken straight from theParaBlock.
    const QString forced = ForcedColoursSheet(ReadForcedColours());
    const EngineZoom zoom = EngineZoomFor(EffectiveZoomPercent(theParaBlock));
    const QString bodyZoom = BodyZoomSheet(zoom);
    // The profile's sheets reach only documents created from now on; the loop below repeats them
    // for the documents already shown.
    SetProfileDocumentStyle(manager->Profile(), kForcedColoursStyle, forced, DocumentKind::Every);
    SetProfileDocumentStyle(manager->Profile(), kBodyZoomStyle, bodyZoom, DocumentKind::Every);
    for (CCustomControlSite* site : manager->Sites()) {
        ApplyPageState(site, zoom);
        ApplyDocumentStyle(site, kForcedColoursStyle, forced, DocumentKind::Every);
        ApplyDocumentStyle(site, kBodyZoomStyle, bodyZoom, DocumentKind::Every);
    }
    // The text style follows the page colours ("always my colour" wins there too).
    TheTextFilterSession().RebuildIfOptionsChanged();
}

void NotifyIESettingsChanged() { ApplyEngineOptionsToSites(); }

void ApplyEngineOptionsToNewSite(CCustomControlSite* site) {
    if (site) ApplyPageState(site, EngineZoomFor(EffectiveZoomPercent(theParaBlock)));
}

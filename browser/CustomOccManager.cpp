/*
 * Builds the pages the program's browsers show, through one process-wide manager that is made on
 * first request if none was installed. CreateSite puts the scheme handlers on the shared default
 * profile, makes the page, records it and applies the display options before handing it out. The
 * engine options later reach the same pages through Sites().
 */
#include "browser/CustomOccManager.h"

#include "browser/CustomControlSite.h"
#include "browser/EngineOptions.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextPictureScheme.h"

#include <QWebEngineProfile>

namespace {
std::unique_ptr<CCustomOccManager> g_occManager;
}  // namespace

void RegisterProgramSchemes() {
    RegisterResScheme();
    RegisterTextPictureScheme();
}

CCustomOccManager::~CCustomOccManager() = default;

QWebEngineProfile* CCustomOccManager::Profile() const { return QWebEngineProfile::defaultProfile(); }

CCustomControlSite* CCustomOccManager::CreateSite(QObject* container) {
    QWebEngineProfile* profile = Profile();
    InstallResSchemeHandler(profile);
    InstallTextPictureHandler(profile);
    auto* site = new CCustomControlSite(profile, container);
    m_sites.append(site);
    ApplyEngineOptionsToNewSite(site);
    return site;
}

QList<CCustomControlSite*> CCustomOccManager::Sites() const {
    // A destroyed page leaves a null QPointer in the list. Dropping those here, which is why
    // m_sites is mutable, spares callers a null check.
    m_sites.removeAll(nullptr);
    QList<CCustomControlSite*> sites;
    for (const QPointer<CCustomControlSite>& site : m_sites) sites.append(site.data());
    return sites;
}

void SetControlContainerManager(std::unique_ptr<CCustomOccManager> manager) { g_occManager = std::move(manager); }

CCustomOccManager* GetControlContainerManager() {
    // A browser made before start-up installed one (a dialog's preview in a test)
    // still gets the program's page.
    if (!g_occManager) g_occManager = std::make_unique<CCustomOccManager>();
    return g_occManager.get();
}

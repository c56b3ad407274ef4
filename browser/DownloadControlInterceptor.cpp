#include "browser/DownloadControlInterceptor.h"

#include "app/StartupGlobals.h"
#include "view/DisplayLayout.h"

#include <QUrl>

#include <string>

namespace {

bool IsOnLocalServer(const QUrl& url) {
    const std::string base = g_serverBaseUrl.Get();
    return !base.empty() && url.toString(QUrl::FullyEncoded).toStdString().compare(0, base.size(), base) == 0;
}

}  // namespace

void CDownloadControlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const std::uint32_t flags = m_flags;
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        // The local server serves an archive's entries; an icon it is asked for
        // would cost a search of the archive (a scan of a solid one) for nothing.
        if (IsOnLocalServer(info.requestUrl()) || IsOnLocalServer(info.firstPartyUrl())) {
            info.block(true);
            break;
        }
        [[fallthrough]];
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        if ((flags & DLCTL_DLIMAGES) == 0) info.block(true);
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        if ((flags & DLCTL_VIDEOS) == 0) info.block(true);
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        if ((flags & (DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS)) != 0) info.block(true);
        break;
    default:
        break;
    }
}

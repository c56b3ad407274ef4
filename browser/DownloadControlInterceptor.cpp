#include "browser/DownloadControlInterceptor.h"

#include "appcore/StartupGlobals.h"
#include "browser/DownloadControlFlags.h"

#include <QUrl>

#include <string>

namespace {

bool IsLocalServerUrl(const QUrl& url) { return IsOnLocalServer(url.toString(QUrl::FullyEncoded).toStdString()); }

}  // namespace

void CDownloadControlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const std::uint32_t flags = m_flags;
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        // The local server serves an archive's entries; an icon it is asked for
        // would cost a search of the archive (a scan of a solid one) for nothing.
        if (IsLocalServerUrl(info.requestUrl()) || IsLocalServerUrl(info.firstPartyUrl())) {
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

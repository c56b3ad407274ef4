#include "browser/DownloadControlInterceptor.h"

#include "view/DisplayLayout.h"

void CDownloadControlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const std::uint32_t flags = m_flags;
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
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

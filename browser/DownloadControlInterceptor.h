// The download-control flags in force for one browser, applied to every request
// its page makes: images and media are never requested when the flags forbid them,
// and the local server is never asked for a page's icon.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <cstdint>

class CDownloadControlInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t Flags() const { return m_flags; }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::atomic<std::uint32_t> m_flags{0};
};

// Why the engine stopped a download or a saved page, in the program's words:
// the engine's own reason texts are English, or not rightly translated.
#pragma once

#include <QString>
#include <QWebEngineDownloadRequest>

QString DownloadInterruptText(QWebEngineDownloadRequest::DownloadInterruptReason reason);

// What the reader view asks of the main window around it. The main window makes
// the view and hands itself over as this; the view knows nothing else of it.
#pragma once

#include <QString>

#include <string>

class QWidget;

// The path relay: a location travelling between the view, the frame and the side
// panes, with the sender's id (WM_USER + 112 and its origins).
inline constexpr unsigned WM_PATHNOTIFY = 0x0400 + 112;
inline constexpr int kPathToPane = 0;
inline constexpr int kPathFromView = 1;
inline constexpr int kPathFromFileList = 3;
inline constexpr int kPathFromArchivePane = 4;

class IViewFrame {
public:
    // The window itself: the view follows its activation, closes it when the
    // browser cannot be made again, and owns the browser windows it opens to it.
    virtual QWidget* FrameWindow() = 0;
    // A null text clears the pane; an id that is no indicator does nothing.
    virtual void SetPaneTextById(unsigned id, const QString& text = QString()) = 0;
    virtual void SetProgress(int progress, int maximum) = 0;
    virtual void SetAddressText(const QString& url) = 0;
    // A location the view went to (kPathFromView), for the side panes.
    virtual int OnPathNotify(const std::string& path, int origin) = 0;
    // The view left the archive it showed, or opened one.
    virtual void OnArchiveClosed() = 0;
    virtual void OnArchiveOpened() = 0;
    // Routes a command through every target, the view first; false when none took it.
    virtual bool OnCmdMsg(int id) = 0;
    virtual bool IsFileListVisible() const = 0;

protected:
    ~IViewFrame() = default;
};

// The shared helpers that need the window toolkit: the main window, handling
// queued events while a long operation waits, the program's message boxes and the
// help page.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QObject;
class QWidget;

// The program's main window, handed here by the application when it makes the
// window; none before that and once the window is gone.
void SetMainWindow(QWidget* window);
QWidget* GetMainWindow();

// Set once the main window closes (the engine's end is waited for then);
// cleared as the application starts.
bool IsShuttingDown();
void SetShuttingDown(bool shuttingDown = true);

// Sets a window's opacity, in percent: the stand-in of layered windows.
using SetLayeredWindowAttributesFn = void (*)(QWidget* window, int opacityPercent);
// The window system's opacity setter, which the application sets at start-up;
// none without one (windows cannot be made translucent then).
extern SetLayeredWindowAttributesFn g_pfnSetLayeredWindowAttributes;

// Handles every queued event of the GUI thread and returns; never waits.
void PumpMessages();
// Handles events as they come for about `milliseconds`, then returns.
void WaitPumpingMessages(int milliseconds);
// Work that may take long (the desktop's keyring, listing a large archive): called
// on the GUI thread, it runs on a thread of its own while events other than user
// input are handled, so the windows keep painting; on any other thread it runs in
// place. Work done within `quietFor` handles no event at all: a short listing lets
// nothing queued (the window's painting, another request) run ahead of what
// follows it.
void RunOffGuiThread(const std::function<void()>& work, std::chrono::milliseconds quietFor = {});

// A notice with an OK button, owned by the main window when there is one.
void ShowNotice(const QString& text);
void ShowNotice(QWidget* owner, const QString& text);
// A question with Yes and No; true for Yes.
bool AskYesNo(const QString& text);
bool AskYesNo(QWidget* owner, const QString& text);

// The desktop's "open this with its program": files by their type, folders in
// the file manager.
inline constexpr char kDesktopOpener[] = "xdg-open";

// Hands a file or a folder to the desktop's program for it (xdg-open) and never
// waits for it: `onFailure` runs later on the GUI thread, while `context` lives,
// when xdg-open could not be started or ended with a failure status.
void OpenWithDesktop(const std::string& path, QObject* context, std::function<void()> onFailure);

// The notice of a file that the desktop's program did not open.
QString DesktopOpenFailedText(const QString& path);
// Opens a file with the desktop's default program (OpenWithDesktop); a failure
// is told in a notice owned by `owner`.
void ShellOpenMaximized(QWidget* owner, const QString& path);
// The help page is the executable's path with this in place of its extension;
// the build puts it there.
inline constexpr char kHelpPageExtension[] = ".htm";
QString HelpPagePath();
// The help page handed to the desktop, or a notice that it is missing.
void ShowHelpPage();

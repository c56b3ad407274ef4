#include "controls/GuiHelpers.h"

#include "appcore/Helpers.h"
#include "platform/DataFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr char kCaption[] = "Tomelark";

// The executable's path with its extension (after the last '.' of its name)
// replaced, as every file shipped beside the program is named.
QString FileBesideExecutable(const char* extension) {
    QFileInfo exe(QString::fromStdString(platform::ExecutablePath()));
    QString name = exe.fileName();
    const int dot = name.lastIndexOf('.');
    if (dot > 0) name.truncate(dot);
    return exe.absolutePath() + '/' + name + QString::fromLatin1(extension);
}

// The main window: a guarded pointer, so that it is none once the window is gone.
QPointer<QWidget> g_mainWindow;

std::atomic<bool> g_shuttingDown{false};

}  // namespace

bool IsShuttingDown() { return g_shuttingDown; }

void SetShuttingDown(bool shuttingDown) { g_shuttingDown = shuttingDown; }

SetLayeredWindowAttributesFn g_pfnSetLayeredWindowAttributes = nullptr;

void SetMainWindow(QWidget* window) { g_mainWindow = window; }

QWidget* GetMainWindow() { return g_mainWindow; }

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitPumpingMessages(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void RunOffGuiThread(const std::function<void()>& work, std::chrono::milliseconds quietFor) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;  // guarded by lock
    std::thread worker([&] {
        work();
        {
            std::lock_guard guard(lock);
            done = true;
        }
        finished.notify_one();
        // Wakes the handling below when it waits for events.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    auto isDone = [&] {
        std::lock_guard guard(lock);
        return done;
    };
    {
        std::unique_lock guard(lock);
        finished.wait_for(guard, quietFor, [&] { return done; });
    }
    // Events are handled here rather than by an event loop of this call's own: a
    // quit meanwhile (the main window closing) ends event loops, and the work may be
    // waiting for an event still to come, such as its question to the user.
    while (!isDone()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
}

namespace {

// Notices and questions often carry a path, which must never turn the box into
// rich text.
int ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromLatin1(kCaption), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void ShowNotice(QWidget* owner, const QString& text) {
    ShowMessageBox(owner, QMessageBox::Information, text, QMessageBox::Ok);
}

void ShowNotice(const QString& text) { ShowNotice(GetMainWindow(), text); }

bool AskYesNo(QWidget* owner, const QString& text) {
    return ShowMessageBox(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool AskYesNo(const QString& text) { return AskYesNo(GetMainWindow(), text); }

void OpenWithDesktop(const std::string& path, QObject* context, std::function<void()> onFailure) {
    QPointer<QObject> guard(context);
    auto failed = [guard, onFailure] {
        if (guard) onFailure();
    };
    const bool started = LaunchWithArgument(kDesktopOpener, path, "", nullptr, [failed](int status) {
        if (platform::EndedWell(status)) return;
        // Heard on the reaping thread; the program may be ending meanwhile.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, failed, Qt::QueuedConnection);
        }
    });
    if (!started) QMetaObject::invokeMethod(QCoreApplication::instance(), failed, Qt::QueuedConnection);
}

QString DesktopOpenFailedText(const QString& path) {
    return QStringLiteral("无法打开这个文件：\n") + path + QStringLiteral("\n桌面的打开程序 ") +
           QString::fromLatin1(kDesktopOpener) + QStringLiteral(" 没有找到，或没能打开它。");
}

void ShellOpenMaximized(QWidget* owner, const QString& path) {
    // The desktop's program decides how large its window opens.
    QPointer<QWidget> guard(owner);
    OpenWithDesktop(path.toStdString(), owner, [guard, path] { ShowNotice(guard, DesktopOpenFailedText(path)); });
}

QString HelpPagePath() { return FileBesideExecutable(kHelpPageExtension); }

void ShowHelpPage() {
    const QString help = HelpPagePath();
    if (!QFileInfo::exists(help)) {
        ShowNotice(QStringLiteral("抱歉，找不到帮助文件。\n请下载完整的ZIP文件。"));
        return;
    }
    ShellOpenMaximized(GetMainWindow(), help);
}

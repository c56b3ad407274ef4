// Shared by the GUI tests: a fresh data folder per test, bounded waits that keep
// the event loop running, and the reader started and taken down in-process.
#pragma once

#include "app/TomelarkApp.h"
#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "tests/support/TempDir.h"
#include "view/TomelarkView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <functional>
#include <memory>

// Handles events until the condition holds or the time is up; the condition's
// last value.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Writes bytes exactly as given to a file at any path.
inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void HandleEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers the first modal widget of type T that comes up while it lives. A timer
// looks for it, so the answer also comes inside the widget's own event loop.
template <class T>
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(T*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget) return;
            m_timer.stop();
            m_answered = true;
            m_answer(widget);
        });
        m_timer.start();
    }
    bool Answered() const { return m_answered; }

private:
    std::function<void(T*)> m_answer;
    QTimer m_timer;
    bool m_answered = false;
};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        platform::ResetDataFolderForTesting();
        m_ini = platform::DataFilePath(".ini");
        // The option block outlives a reader: each test starts from the defaults.
        theParaBlock.Reset(false);
    }

    void TearDown() override {
        StopReader();
        platform::ResetDataFolderForTesting();
    }

    // Options written before start-up, as a previous run would have left them.
    void StoreOption(const char* key, const std::string& value) {
        ASSERT_TRUE(platform::IniWriteString(m_ini, "ParaBlock", key, value));
    }

    CTomelarkView* StartReader(const QStringList& arguments = {}) {
        m_app = std::make_unique<CTomelarkApp>();
        EXPECT_TRUE(m_app->InitInstance(arguments));
        CMainFrame* frame = m_app->GetMainWnd();
        return frame ? frame->GetActiveView() : nullptr;
    }

    void StopReader() {
        if (!m_app) return;
        m_app->ExitInstance(0);
        m_app.reset();
    }

    // Waits until the view has completed a page whose address holds the text.
    static bool WaitForPage(CTomelarkView* view, const QString& addressPart) {
        return WaitUntil([&] {
            return view->GetLocationURL().contains(addressPart) && view->IsDocumentComplete();
        });
    }

    // Starts the reader on a page written to the test's folder and waits for it.
    CTomelarkView* OpenPage(const std::string& name, const std::string& html) {
        const std::string page = m_files.Write(name, html);
        CTomelarkView* view = StartReader({QString::fromStdString(page)});
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(WaitForPage(view, QString::fromStdString(name)));
        }
        return view;
    }

    // Waits until the page's vertical scroll point is `y`.
    static bool WaitForScrollY(CTomelarkView* view, int y, int timeoutMs = 5000) {
        return WaitUntil([&] {
            int x = -1;
            int at = -1;
            view->GetScrollPosition(&x, &at);
            return at == y;
        }, timeoutMs);
    }

    // Runs the command; `use` works the dialog it opens, which then gets OK
    // (Cancel with pressOk false) unless `use` closed it.
    template <class Dialog>
    void RunDialogCommand(int command, const std::function<void(Dialog*)>& use, bool pressOk = true) {
        ModalAnswerer<Dialog> answerer([&](Dialog* dialog) {
            use(dialog);
            // Closed also when `use` stopped at a failed assertion: a dialog left
            // open would keep the test waiting for ever.
            if (!dialog->isVisible()) return;
            if (pressOk) {
                dialog->OkButton()->click();
            } else {
                dialog->reject();
            }
        });
        m_app->GetMainWnd()->OnCmdMsg(command);
        ASSERT_TRUE(answerer.Answered());
    }

    std::string ReadIni(const char* section, const char* key) const {
        return platform::IniReadString(m_ini, section, key).value_or("<absent>");
    }

    TempDir m_config;
    TempDir m_files;
    std::string m_ini;
    std::unique_ptr<CTomelarkApp> m_app;
};

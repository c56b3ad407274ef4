/*
 * Wraps the desktop's tray icon behind an interface whose maker can be swapped. Create asks the
 * stored factory first and builds the system icon only when none is set, so SetFactory affects
 * icons created later, not those already made.
 */
#include "frame/TrayIcon.h"

namespace {

class CSystemTrayIcon : public CTrayIcon {
public:
    CSystemTrayIcon() {
        connect(&m_icon, &QSystemTrayIcon::activated, this, &CTrayIcon::Activated);
    }

    bool Add(const QIcon& icon, const QString& toolTip) override {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
        m_icon.setIcon(icon);
        m_icon.setToolTip(toolTip);
        m_icon.show();
        return true;
    }
    void Remove() override { m_icon.hide(); }
    bool IsShown() const override { return m_icon.isVisible(); }

private:
    QSystemTrayIcon m_icon;
};

CTrayIcon::Factory& TheFactory() {
    static CTrayIcon::Factory factory;
    return factory;
}

}  // namespace

std::unique_ptr<CTrayIcon> CTrayIcon::Create() {
    if (const Factory& factory = TheFactory()) return factory();
    return std::make_unique<CSystemTrayIcon>();
}

void CTrayIcon::SetFactory(Factory factory) { TheFactory() = std::move(factory); }

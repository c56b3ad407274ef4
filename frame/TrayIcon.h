// The main window's icon in the desktop's notification area, shown while the
// window is hidden by the ESC key. Where the desktop has no notification area the
// icon is refused, as a shell would refuse it. Tests put a stand-in in place of
// the desktop's icon through the factory.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<CTrayIcon>()>;

    // The desktop's icon, or what the factory put in place makes.
    static std::unique_ptr<CTrayIcon> Create();
    // An empty factory puts the desktop's icon back.
    static void SetFactory(Factory factory);

    // False when the desktop refuses the icon.
    virtual bool Add(const QIcon& icon, const QString& toolTip) = 0;
    virtual void Remove() = 0;
    virtual bool IsShown() const = 0;

signals:
    void Activated(QSystemTrayIcon::ActivationReason reason);
};

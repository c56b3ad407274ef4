// Makes the page of every browser the program hosts, so that none of them gets
// the engine's default page. Installed once at start-up, before any browser
// exists.
#pragma once

#include <QList>
#include <QPointer>

#include <memory>

class CCustomControlSite;
class QObject;
class QWebEngineProfile;

// The program's own URL schemes, the built-in resources' and the text picture's;
// before the QApplication exists.
void RegisterProgramSchemes();

class CCustomOccManager {
public:
    virtual ~CCustomOccManager();
    // A new page on the program's profile, owned by container.
    virtual CCustomControlSite* CreateSite(QObject* container);
    QWebEngineProfile* Profile() const;
    // Every page made here that still exists.
    QList<CCustomControlSite*> Sites() const;

private:
    mutable QList<QPointer<CCustomControlSite>> m_sites;
};

// The installed manager; start-up installs one before any window exists.
void SetControlContainerManager(std::unique_ptr<CCustomOccManager> manager);
CCustomOccManager* GetControlContainerManager();

// The reader's one document. It holds nothing but its title, which the view sets
// from the page title and the frame shows in its caption.
#pragma once

#include <QObject>
#include <QString>

class CTomelarkDoc : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void SetTitle(const QString& title);
    const QString& GetTitle() const { return m_strTitle; }

signals:
    void TitleChanged(const QString& title);

private:
    QString m_strTitle;
};

/*
 * Puts Qt's texts into Chinese by installing translators on the application object, which also
 * owns them. The catalogues that load go in first, then a small built-in table. A text the table
 * doesn't know falls through to the catalogues.
 */
#include "app/QtTextsSupplement.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cstring>

namespace {

class CQtTextsSupplement : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        // A null QString tells Qt to ask the next translator; an empty but non-null one would
        // count as the translation.
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
        struct Text {
            const char* source;
            const char* chinese;
        };
        static constexpr Text kTexts[] = {
            {"Folder", "文件夹"},
            {"Shortcut", "快捷方式"},
            {"Drive", "驱动器"},
        };
        for (const Text& text : kTexts) {
            if (std::strcmp(sourceText, text.source) == 0) return QString::fromUtf8(text.chinese);
        }
        return {};
    }
    // No catalogue is loaded into this object, so the base class would report it empty, and
    // installTranslator() would then send no LanguageChange event.
    bool isEmpty() const override { return false; }
};

}  // namespace

QTranslator* MakeQtTextsSupplement() { return new CQtTextsSupplement; }

void InstallQtTranslations() {
    static bool installed = false;
    // A call made before the application object exists leaves the flag unset, so a later one still
    // does the work.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    // The engine takes its own language (its error pages, its menus) from the
    // default locale when it starts, which comes after this.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalog : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalog), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
    QTranslator* supplement = MakeQtTextsSupplement();
    supplement->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(supplement);
}

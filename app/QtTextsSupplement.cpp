#include "app/QtTextsSupplement.h"

#include <QString>
#include <QTranslator>

#include <cstring>

namespace {

class CQtTextsSupplement : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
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
    bool isEmpty() const override { return false; }
};

}  // namespace

QTranslator* MakeQtTextsSupplement() { return new CQtTextsSupplement; }

#include "browser/TextFilterSession.h"

#include "appcore/ParaBlock.h"
#include "browser/CustomControlSite.h"
#include "browser/CustomOccManager.h"
#include "browser/DocumentStyles.h"
#include "browser/EngineOptionKey.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextPictureScheme.h"
#include "txthook/TextDisplayStyle.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

constexpr char kTextFilterStyle[] = "text-filter";

struct OptionSnapshot {
    TextHookOptions options{};
    std::string faceName;
    std::string picture;
    std::string pictureAddress;
};

OptionSnapshot ReadOptions() {
    OptionSnapshot s;
    TextHookOptions& o = s.options;
    o.structSize = sizeof o;
    o.width = theParaBlock.GetInt(PARA_TXT_WIDTH);
    o.bkColor = theParaBlock.GetInt(PARA_TXT_BKCOLOR);
    o.fontSize = theParaBlock.GetInt(PARA_TXT_FONT_SIZE);
    o.textColor = theParaBlock.GetInt(PARA_TXT_COLOR);
    o.lineHeight = theParaBlock.GetInt(PARA_TXT_LINE_HEIGHT);
    o.bold = theParaBlock.GetInt(PARA_TXT_BOLD);
    o.underline = theParaBlock.GetInt(PARA_TXT_UNDER_LINE);
    o.pattern = theParaBlock.GetInt(PARA_TXT_BK_IMAGE);
    o.useMyBkColor = theParaBlock.GetInt(PARA_USE_MY_BKCOLOR);
    o.myBkColor = theParaBlock.GetInt(PARA_MY_BKCOLOR);
    s.faceName = theParaBlock.m_strings.GetString(PARA_STR_TXT_FONT_NAME);
    s.picture = theParaBlock.m_strings.GetString(PARA_STR_BK_IMAGE);
    o.faceName = s.faceName.c_str();
    o.picture = s.picture.c_str();
    o.pictureAddress = "";
    return s;
}

// The file the background shows, or none when the page colour is forced.
QString PictureFileFor(const OptionSnapshot& s) {
    // useMyBkColor is also part of StateOf, so turning the forced colour on or off leads to a
    // rebuild with or without the picture.
    if (s.options.useMyBkColor == kUseMyColourAlways) return {};
    TextDisplayStyleInput input;
    input.picturePath = s.picture;
    input.pattern = s.options.pattern;
    const TextBackground background = ChooseTextBackground(input);
    switch (background.kind) {
    case TextBackgroundKind::Picture: return QString::fromStdString(background.picturePath);
    case TextBackgroundKind::Pattern: return BuiltInResourcePath(QString::fromStdString(background.patternResource));
    case TextBackgroundKind::Colour: break;
    }
    return {};
}

// Everything the style depends on, the picture file's size and time included,
// so that a picture replaced under the same name is read again.
std::string StateOf(const OptionSnapshot& s) {
    const TextHookOptions& o = s.options;
    std::string state;
    for (const int32_t value : {o.width, o.bkColor, o.fontSize, o.textColor, o.lineHeight, o.bold, o.underline,
                                o.pattern, o.useMyBkColor, o.myBkColor}) {
        // The comma keeps neighbours apart: 1 and 23 give "1,23,", but 12 and 3 give "12,3,".
        state += std::to_string(value) + ',';
    }
    // The NUL does the same for the names: "ab" with "c" differs from "a" with "bc".
    state += s.faceName + '\0' + s.picture + '\0';
    const QString file = PictureFileFor(s);
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        state += std::to_string(info.size()) + ':' + std::to_string(info.lastModified().toMSecsSinceEpoch());
    }
    return state;
}

// The picture's bytes, or none for a file that is missing, unreadable or larger
// than a filter shows.
QByteArray ReadPicture(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // One byte past the limit is enough to tell that a file is too large without reading it all.
    // Such a file gives no picture rather than a cut one.
    const QByteArray bytes = file.read(qint64{TEXT_HOOK_PICTURE_LIMIT} + 1);
    return bytes.size() > qint64{TEXT_HOOK_PICTURE_LIMIT} ? QByteArray() : bytes;
}

}  // namespace

CTextFilterSession& TheTextFilterSession() {
    static CTextFilterSession session;
    return session;
}

// The program withdraws the filter before the engine and the library go away;
// a filter still held at the very end belongs to a library that may be gone
// already, so it is not touched.
CTextFilterSession::~CTextFilterSession() = default;

TH_RESULT CTextFilterSession::RegisterMimeFilter(IClassFactory* factory, const TextHookGuid&,
                                                 const std::string& mimeType) {
    if (!factory) return TH_E_POINTER;
    if (mimeType != kTextMimeType) return TH_E_INVALIDARG;
    // Bad arguments leave the earlier filter in place, but from here on it is gone, even if
    // creating the new one fails.
    Release();
    void* object = nullptr;
    const TH_RESULT result = factory->vtbl->CreateInstance(factory, &IID_ITextStyleFilter, &object);
    if (result != TH_S_OK || !object) return result == TH_S_OK ? TH_E_NOINTERFACE : result;
    // The session takes its own reference on the factory. The filter gets none, as Release gives
    // back the one that came with CreateInstance.
    factory->vtbl->AddRef(factory);
    m_factory = factory;
    m_filter = static_cast<ITextStyleFilter*>(object);
    m_builtFor.clear();
    // StateOf never returns an empty text, so with m_builtFor cleared this always builds.
    RebuildIfOptionsChanged();
    return TH_S_OK;
}

TH_RESULT CTextFilterSession::UnregisterMimeFilter(IClassFactory* factory, const std::string&) {
    // With nothing registered, a null factory matches and the call succeeds without doing
    // anything.
    if (factory != m_factory) return TH_E_INVALIDARG;
    Release();
    return TH_S_OK;
}

void CTextFilterSession::Release() {
    if (!m_filter && !m_factory) return;
    LayStyle({});
    if (m_filter) m_filter->vtbl->Release(m_filter);
    if (m_factory) m_factory->vtbl->Release(m_factory);
    m_filter = nullptr;
    m_factory = nullptr;
    m_builtFor.clear();
    m_styleSheet.clear();
    ServeTextPicture({});
}

void CTextFilterSession::RebuildIfOptionsChanged() {
    if (!m_filter) return;
    const std::string state = StateOf(ReadOptions());
    if (state != m_builtFor) Rebuild(state);
}

void CTextFilterSession::Rebuild(const std::string& state) {
    OptionSnapshot snapshot = ReadOptions();
    const QByteArray picture = ReadPicture(PictureFileFor(snapshot));
    // The sheet goes into every document and frame; the picture only to those
    // the sheet styles, which fetch it by its address.
    snapshot.pictureAddress = ServeTextPicture(picture).toStdString();
    snapshot.options.pictureAddress = snapshot.pictureAddress.c_str();
    m_filter->vtbl->SetOptions(m_filter, &snapshot.options);
    m_filter->vtbl->SetPicture(m_filter, reinterpret_cast<const uint8_t*>(picture.constData()),
                               static_cast<uint64_t>(picture.size()));
    uint64_t length = 0;
    std::string css;
    if (m_filter->vtbl->GetStyleSheet(m_filter, nullptr, 0, &length) == TH_E_MOREDATA && length > 0) {
        css.resize(length);
        if (m_filter->vtbl->GetStyleSheet(m_filter, css.data(), css.size(), &length) == TH_S_OK) {
            css.resize(std::strlen(css.c_str()));
        } else {
            css.clear();
        }
    }
    m_styleSheet = css;
    m_builtFor = state;
    LayStyle(QString::fromStdString(css));
}

void CTextFilterSession::LayStyle(const QString& css) {
    CCustomOccManager* manager = GetControlContainerManager();
    SetProfileDocumentStyle(manager->Profile(), kTextFilterStyle, css, DocumentKind::PlainText);
    // A text document on screen changes with the options, as a page does.
    for (CCustomControlSite* site : manager->Sites()) {
        ApplyDocumentStyle(site, kTextFilterStyle, css, DocumentKind::PlainText);
    }
}

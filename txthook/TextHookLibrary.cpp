// The text-hook library: its filter turns the engine's display of a plain-text
// document into the reader's own, a column of text in the reader's face, size,
// colours and line height over the chosen background. The engine keeps the text
// and its address; the filter only supplies the style sheet laid over them.
#include "txthook/TextHookApi.h"

#include "txthook/TextDisplayStyle.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#define TEXT_HOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool SameGuid(const TextHookGuid* a, const TextHookGuid& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

// The picture's type by its first bytes; empty for what is not a picture the
// engine shows as a background.
std::string_view PictureMimeType(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return "image/gif";
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (bytes.size() > 14 && bytes.substr(0, 2) == "BM") return "image/bmp";
    return {};
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

struct FilterState {
    TextHookOptions options{};
    std::string faceName;
    std::string picturePath;
    std::string pictureAddress;
    std::string picture;
    bool hasOptions = false;
};

std::string StyleSheetFor(const FilterState& state) {
    const TextHookOptions& o = state.options;
    TextDisplayStyleInput input;
    input.bold = o.bold != 0;
    input.underline = o.underline != 0;
    input.fontSize = o.fontSize;
    input.faceName = state.faceName;
    input.lineHeight = o.lineHeight;
    input.textColor = o.textColor;
    input.backgroundColor = o.bkColor;
    input.picturePath = state.picturePath;
    input.pattern = o.pattern;
    const TextDisplayStyle style = MakeTextDisplayStyle(input);

    // "Always use my colour" on every page wins over the text's own colours: the
    // page keeps the forced background and the default text colour.
    const bool forced = o.useMyBkColor == 1;
    const TextBackground background = ChooseTextBackground(input);
    std::string backgroundCss =
        CssHexColor(forced ? o.myBkColor : o.bkColor, kDefaultTextBackground);
    const std::string_view type = PictureMimeType(state.picture);
    if (!forced && background.kind != TextBackgroundKind::Colour && !type.empty() &&
        state.picture.size() <= TEXT_HOOK_PICTURE_LIMIT) {
        const std::string source = state.pictureAddress.empty()
                                       ? "data:" + std::string(type) + ";base64," + Base64(state.picture)
                                       : state.pictureAddress;
        backgroundCss += " url(\"" + source + "\") repeat fixed";
    }

    std::string css = "html { background: " + backgroundCss + "; }\n";
    css += "body > pre { font-family: inherit; font-size: inherit; ";
    css += style.font + style.height;
    if (!forced) css += style.color;
    css += "white-space: pre-wrap; overflow-wrap: break-word;";
    if (o.width > 0) css += " max-width: " + std::to_string(o.width) + "px; margin-left: auto; margin-right: auto;";
    css += " }\n";
    return css;
}

struct TextStyleFilter {
    ITextStyleFilter base;
    std::atomic<std::uint32_t> references{1};
    FilterState state;
};

TextStyleFilter* FilterOf(ITextStyleFilter* self) { return reinterpret_cast<TextStyleFilter*>(self); }

TH_RESULT FilterQueryInterface(ITextStyleFilter* self, const TextHookGuid* iid, void** object);

uint32_t FilterAddRef(ITextStyleFilter* self) { return ++FilterOf(self)->references; }

uint32_t FilterRelease(ITextStyleFilter* self) {
    const std::uint32_t left = --FilterOf(self)->references;
    if (left == 0) delete FilterOf(self);
    return left;
}

TH_RESULT FilterSetOptions(ITextStyleFilter* self, const TextHookOptions* options) {
    if (!options) return TH_E_POINTER;
    if (options->structSize < sizeof(TextHookOptions)) return TH_E_INVALIDARG;
    FilterState& state = FilterOf(self)->state;
    state.options = *options;
    state.faceName = options->faceName ? options->faceName : "";
    state.picturePath = options->picture ? options->picture : "";
    state.pictureAddress = options->pictureAddress ? options->pictureAddress : "";
    // An address that would end the sheet's quoted text is not used.
    if (state.pictureAddress.find_first_of("\"\\\n\r") != std::string::npos) state.pictureAddress.clear();
    state.options.faceName = nullptr;
    state.options.picture = nullptr;
    state.options.pictureAddress = nullptr;
    state.hasOptions = true;
    return TH_S_OK;
}

TH_RESULT FilterSetPicture(ITextStyleFilter* self, const uint8_t* bytes, uint64_t size) {
    FilterState& state = FilterOf(self)->state;
    state.picture.clear();
    if (!bytes || size == 0 || size > TEXT_HOOK_PICTURE_LIMIT) return TH_S_OK;
    state.picture.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    return TH_S_OK;
}

TH_RESULT FilterGetStyleSheet(ITextStyleFilter* self, char* buffer, uint64_t size, uint64_t* length) {
    if (!length) return TH_E_POINTER;
    const FilterState& state = FilterOf(self)->state;
    const std::string css = state.hasOptions ? StyleSheetFor(state) : std::string();
    *length = css.size() + 1;
    if (!buffer || size < css.size() + 1) return TH_E_MOREDATA;
    std::memcpy(buffer, css.c_str(), css.size() + 1);
    return TH_S_OK;
}

const ITextStyleFilterVtbl kFilterVtbl = {
    FilterQueryInterface, FilterAddRef, FilterRelease, FilterSetOptions, FilterSetPicture, FilterGetStyleSheet,
};

TH_RESULT FilterQueryInterface(ITextStyleFilter* self, const TextHookGuid* iid, void** object) {
    if (!object) return TH_E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_ITextStyleFilter)) return TH_E_NOINTERFACE;
    FilterAddRef(self);
    *object = self;
    return TH_S_OK;
}

// The one class object lives as long as the library; its count only serves
// the callers' bookkeeping.
TH_RESULT FactoryQueryInterface(IClassFactory* self, const TextHookGuid* iid, void** object);
uint32_t FactoryAddRef(IClassFactory*) { return 2; }
uint32_t FactoryRelease(IClassFactory*) { return 1; }

TH_RESULT FactoryCreateInstance(IClassFactory*, const TextHookGuid* iid, void** object) {
    if (!object) return TH_E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_ITextStyleFilter)) return TH_E_NOINTERFACE;
    auto* filter = new (std::nothrow) TextStyleFilter;
    if (!filter) return TH_E_OUTOFMEMORY;
    filter->base.vtbl = &kFilterVtbl;
    *object = &filter->base;
    return TH_S_OK;
}

const IClassFactoryVtbl kFactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease, FactoryCreateInstance};
IClassFactory g_factory = {&kFactoryVtbl};

TH_RESULT FactoryQueryInterface(IClassFactory* self, const TextHookGuid* iid, void** object) {
    if (!object) return TH_E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_IClassFactory)) return TH_E_NOINTERFACE;
    *object = self;
    return TH_S_OK;
}

}  // namespace

// The library keeps no state beyond its filters.
TEXT_HOOK_EXPORT void IntiHookText(void) {}

TEXT_HOOK_EXPORT void UnIntiHookText(void) {}

// The filter styles every plain-text document the engine shows; whether one is
// coming next changes nothing here.
TEXT_HOOK_EXPORT void HookText(int32_t) {}

// The screen size a filter may lay its page out for; the style sheet follows
// the window instead.
TEXT_HOOK_EXPORT void DLLFunc(int32_t, int32_t) {}

// Nothing to register: the program finds the class object through the library
// it has loaded.
TEXT_HOOK_EXPORT TH_RESULT DllRegisterServer(void) { return TH_S_OK; }

TEXT_HOOK_EXPORT TH_RESULT DllUnregisterServer(void) { return TH_S_OK; }

TEXT_HOOK_EXPORT TH_RESULT DllGetClassObject(const TextHookGuid* clsid, const TextHookGuid* iid, void** object) {
    if (!object) return TH_E_POINTER;
    *object = nullptr;
    if (!SameGuid(clsid, CLSID_TextMimeFilter)) return TH_CLASS_E_CLASSNOTAVAILABLE;
    return FactoryQueryInterface(&g_factory, iid, object);
}

/* The text-hook library's interface, shared by the library and the program.
 *
 * The library (lib<program>_txt.so beside the program) exports plain C entry
 * points, each looked up by name and each optional to the program:
 *   IntiHookText(), UnIntiHookText()   once after loading, once before unloading
 *   HookText(isText)                   before each navigation: a text document comes
 *   DLLFunc(width, height)             before registering
 *   DllRegisterServer(), DllUnregisterServer()
 *   DllGetClassObject(clsid, iid, out) the class object of CLSID_TextMimeFilter
 *
 * The class object is a small COM-style object: a table of functions whose first
 * argument is the object itself, counted references, and "CreateInstance" for a
 * filter. A filter is given the text-display options and the bytes of the
 * background picture (and, optionally, an address that serves them), and
 * answers with the style sheet that turns the engine's display of a plain-text
 * document into the reader's. Texts are UTF-8.
 */
#ifndef TOMELARK_TEXT_HOOK_API_H
#define TOMELARK_TEXT_HOOK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TH_RESULT;
#define TH_S_OK ((TH_RESULT)0)
#define TH_E_NOINTERFACE ((TH_RESULT)0x80004002u)
#define TH_E_POINTER ((TH_RESULT)0x80004003u)
#define TH_E_OUTOFMEMORY ((TH_RESULT)0x8007000Eu)
#define TH_E_INVALIDARG ((TH_RESULT)0x80070057u)
#define TH_CLASS_E_CLASSNOTAVAILABLE ((TH_RESULT)0x80040111u)
/* GetStyleSheet: the buffer is too small; `length` tells what it needs. */
#define TH_E_MOREDATA ((TH_RESULT)0x800700EAu)

typedef struct TextHookGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} TextHookGuid;

/* {C808BBC0-06B9-4E90-9971-E99C55A99665} */
static const TextHookGuid CLSID_TextMimeFilter = {
    0xC808BBC0u, 0x06B9u, 0x4E90u, {0x99, 0x71, 0xE9, 0x9C, 0x55, 0xA9, 0x96, 0x65}};
/* The class-factory interface, with COM's own id. */
static const TextHookGuid IID_IClassFactory = {
    0x00000001u, 0x0000u, 0x0000u, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {1915D548-7786-4FBA-86BD-36D7F813F231} */
static const TextHookGuid IID_ITextStyleFilter = {
    0x1915D548u, 0x7786u, 0x4FBAu, {0x86, 0xBD, 0x36, 0xD7, 0xF8, 0x13, 0xF2, 0x31}};

/* The text-display options, as the option block holds them (COLORREF colours,
 * whose low byte is red; a colour with a top-byte bit set means "default"). */
typedef struct TextHookOptions {
    uint32_t structSize;   /* sizeof(TextHookOptions) */
    int32_t width;         /* PARA_TXT_WIDTH: column width in pixels, 0 the window's */
    int32_t bkColor;       /* PARA_TXT_BKCOLOR */
    int32_t fontSize;      /* PARA_TXT_FONT_SIZE: points, 0 the default */
    int32_t textColor;     /* PARA_TXT_COLOR */
    int32_t lineHeight;    /* PARA_TXT_LINE_HEIGHT: per cent */
    int32_t bold;          /* PARA_TXT_BOLD */
    int32_t underline;     /* PARA_TXT_UNDER_LINE */
    int32_t pattern;       /* PARA_TXT_BK_IMAGE: 1..14, else none */
    int32_t useMyBkColor;  /* PARA_USE_MY_BKCOLOR: 1 forces myBkColor on every page */
    int32_t myBkColor;     /* PARA_MY_BKCOLOR */
    const char* faceName;  /* the slot "PARA_TXT_FONT_NAME"; "" the default */
    const char* picture;   /* the slot "BkImage"; "" none */
    /* Where a document fetches the picture the program serves, or ""; the sheet
     * then names that address instead of carrying the picture's bytes, so that
     * only documents the sheet applies to ever load them. */
    const char* pictureAddress;
} TextHookOptions;

typedef struct IClassFactory IClassFactory;
typedef struct ITextStyleFilter ITextStyleFilter;

typedef struct IClassFactoryVtbl {
    TH_RESULT (*QueryInterface)(IClassFactory* self, const TextHookGuid* iid, void** object);
    uint32_t (*AddRef)(IClassFactory* self);
    uint32_t (*Release)(IClassFactory* self);
    /* A new filter with one reference, for IID_ITextStyleFilter. */
    TH_RESULT (*CreateInstance)(IClassFactory* self, const TextHookGuid* iid, void** object);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* vtbl;
};

typedef struct ITextStyleFilterVtbl {
    TH_RESULT (*QueryInterface)(ITextStyleFilter* self, const TextHookGuid* iid, void** object);
    uint32_t (*AddRef)(ITextStyleFilter* self);
    uint32_t (*Release)(ITextStyleFilter* self);
    /* Copies the options; the texts need not outlive the call. */
    TH_RESULT (*SetOptions)(ITextStyleFilter* self, const TextHookOptions* options);
    /* The bytes of the picture the options choose (the file "BkImage" names, else
     * the pattern); none, or bytes that are not a picture, show no picture. */
    TH_RESULT (*SetPicture)(ITextStyleFilter* self, const uint8_t* bytes, uint64_t size);
    /* The style sheet with its terminating zero into `buffer` of `size` bytes;
     * `length` (always set) is the size it needs, zero included. */
    TH_RESULT (*GetStyleSheet)(ITextStyleFilter* self, char* buffer, uint64_t size, uint64_t* length);
} ITextStyleFilterVtbl;
struct ITextStyleFilter {
    const ITextStyleFilterVtbl* vtbl;
};

/* The largest picture a filter shows. */
#define TEXT_HOOK_PICTURE_LIMIT (8u * 1024u * 1024u)

/* Entry points, by name. */
typedef void (*IntiHookTextFn)(void);
typedef void (*UnIntiHookTextFn)(void);
typedef void (*HookTextFn)(int32_t isText);
typedef void (*DLLFuncFn)(int32_t width, int32_t height);
typedef TH_RESULT (*DllRegisterServerFn)(void);
typedef TH_RESULT (*DllUnregisterServerFn)(void);
typedef TH_RESULT (*DllGetClassObjectFn)(const TextHookGuid* clsid, const TextHookGuid* iid, void** object);

#ifdef __cplusplus
}
#endif

#endif

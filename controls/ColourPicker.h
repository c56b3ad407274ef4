// The colour button: a push button filled with its colour that opens a palette
// of 40 named colours, with a "default" entry above it and an entry below it
// that opens the desktop's colour chooser. Colours are COLORREF values
// (0x00BBGGRR); 0xFF000000 is the default value.
//
// While the pointer or the arrow keys move over the palette the button tells
// its owner with SelChange; a choice comes as SelEndOk. Both carry the colour
// and the button's control id. Leaving the palette without a choice keeps the
// colour the button had.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <array>
#include <cstdint>

class CColourPopup;

using COLORREF = std::uint32_t;

inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

QColor ColorOfColorRef(COLORREF colour);
COLORREF ColorRefOf(const QColor& colour);

class CColourPicker : public QPushButton {
    Q_OBJECT
public:
    struct NamedColour {
        COLORREF colour;
        const char* name;  // UTF-8
    };
    static constexpr int kColumns = 8;
    static constexpr int kPaletteSize = 40;
    static const std::array<NamedColour, kPaletteSize>& Palette();

    // `id` is the control id the notifications carry.
    explicit CColourPicker(int id, QWidget* parent = nullptr);
    ~CColourPicker() override;

    int GetDlgCtrlID() const { return m_nId; }
    COLORREF GetColour() const { return m_colour; }
    void SetColour(COLORREF colour);
    void SetDefaultText(const QString& text) { m_strDefaultText = text; }
    QString GetDefaultText() const { return m_strDefaultText; }
    void SetCustomText(const QString& text) { m_strCustomText = text; }
    QString GetCustomText() const { return m_strCustomText; }
    // The colour the button shows while its colour is the default value, and
    // while it is disabled.
    void SetDefaultFillColour(COLORREF colour);
    // The colour the button shows now.
    QColor ShownColour() const;

    // The open palette, or none.
    CColourPopup* Popup() const { return m_pPopup; }

signals:
    void SelChange(COLORREF colour, int id);
    void SelEndOk(COLORREF colour, int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    friend class CColourPopup;
    void OpenPopup();
    // From the palette.
    void OnHover(COLORREF colour);
    void OnChosen(COLORREF colour);
    void OnCustomChosen();

    int m_nId;
    COLORREF m_colour = CLR_DEFAULT;
    COLORREF m_defaultFill = 0;
    QString m_strDefaultText;
    QString m_strCustomText;
    QPointer<CColourPopup> m_pPopup;
};

// The palette the button opens: the default entry, the 40 colours in rows of
// eight, the custom entry.
class CColourPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultEntry = -1;
    static constexpr int kCustomEntry = CColourPicker::kPaletteSize;
    static constexpr int kNoEntry = -2;

    CColourPopup(CColourPicker* picker, COLORREF current);

    int Selected() const { return m_nSelected; }
    // The entry's area in the palette's coordinates.
    QRect EntryRect(int entry) const;
    int EntryAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Select(int entry);
    void Choose(int entry);
    QString EntryText(int entry) const;
    int RowsTop() const;

    CColourPicker* m_pPicker;
    int m_nSelected = kNoEntry;
    int m_nTextRowHeight = 0;
};

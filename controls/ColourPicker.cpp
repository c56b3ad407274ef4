/*
 * Draws a button as a colour swatch with an arrow and runs the palette that opens from it. A click
 * creates a CColourPopup, which turns mouse and key input into an entry number: -1 for the
 * default, 0 to 39 for the colours, 40 for the custom entry. Painting, hit testing and key
 * movement share that numbering. Select reports a highlighted colour through OnHover, which leaves
 * the button's colour alone; Choose closes the popup and ends in OnChosen, which stores the colour
 * and then signals it. The popup deletes itself after closing, so the button holds it through a
 * QPointer.
 */
#include "controls/ColourPicker.h"

#include <QApplication>
#include <QColorDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>

namespace {

// Red goes in the lowest byte: Rgb(0x99, 0x33, 0x00) is 0x00003399.
constexpr COLORREF Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

constexpr int kCellSize = 18;
constexpr int kMargin = 4;
constexpr int kSwatchInset = 3;
constexpr int kArrowWidth = 12;

// Any bit in the top byte marks the default, not just the exact value CLR_DEFAULT.
bool IsDefaultValue(COLORREF colour) { return (colour & 0xFF000000u) != 0; }

}  // namespace

// The top byte is dropped, so CLR_DEFAULT would come out as black. ShownColour and OnCustomChosen
// therefore test m_colour with IsDefaultValue first.
QColor ColorOfColorRef(COLORREF colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Alpha is dropped and the top byte stays 0, so a colour from the chooser can't be mistaken for
// the default value.
COLORREF ColorRefOf(const QColor& colour) {
    return Rgb(static_cast<unsigned>(colour.red()), static_cast<unsigned>(colour.green()),
               static_cast<unsigned>(colour.blue()));
}

// The position in this table is the entry number in the popup, and the grid is filled from it row
// by row, so reordering the table moves the colours on screen. The values are all different, which
// lets the popup find its entry by colour.
const std::array<CColourPicker::NamedColour, CColourPicker::kPaletteSize>& CColourPicker::Palette() {
    static const std::array<NamedColour, kPaletteSize> palette{{
        {Rgb(0x00, 0x00, 0x00), "黑色"},       {Rgb(0x99, 0x33, 0x00), "褐色"},
        {Rgb(0x33, 0x33, 0x00), "橄榄色"},     {Rgb(0x00, 0x33, 0x00), "深绿"},
        {Rgb(0x00, 0x33, 0x66), "深青"},       {Rgb(0x00, 0x00, 0x80), "深蓝"},
        {Rgb(0x33, 0x33, 0x99), "靛蓝"},       {Rgb(0x33, 0x33, 0x33), "灰色-80%"},
        {Rgb(0x80, 0x00, 0x00), "深红"},       {Rgb(0xFF, 0x66, 0x00), "橙色"},
        {Rgb(0x80, 0x80, 0x00), "深黄"},       {Rgb(0x00, 0x80, 0x00), "绿色"},
        {Rgb(0x00, 0x80, 0x80), "青色"},       {Rgb(0x00, 0x00, 0xFF), "蓝色"},
        {Rgb(0x66, 0x66, 0x99), "蓝灰"},       {Rgb(0x80, 0x80, 0x80), "灰色-50%"},
        {Rgb(0xFF, 0x00, 0x00), "红色"},       {Rgb(0xFF, 0x99, 0x00), "浅橙色"},
        {Rgb(0x99, 0xCC, 0x00), "酸橙色"},     {Rgb(0x33, 0x99, 0x66), "海绿"},
        {Rgb(0x33, 0xCC, 0xCC), "水绿色"},     {Rgb(0x33, 0x66, 0xFF), "浅蓝"},
        {Rgb(0x80, 0x00, 0x80), "紫罗兰"},     {Rgb(0x99, 0x99, 0x99), "灰色-40%"},
        {Rgb(0xFF, 0x00, 0xFF), "粉红"},       {Rgb(0xFF, 0xCC, 0x00), "金色"},
        {Rgb(0xFF, 0xFF, 0x00), "黄色"},       {Rgb(0x00, 0xFF, 0x00), "鲜绿"},
        {Rgb(0x00, 0xFF, 0xFF), "青绿"},       {Rgb(0x00, 0xCC, 0xFF), "天蓝"},
        {Rgb(0x99, 0x33, 0x66), "梅红"},       {Rgb(0xC0, 0xC0, 0xC0), "灰色-25%"},
        {Rgb(0xFF, 0x99, 0xCC), "玫瑰红"},     {Rgb(0xFF, 0xCC, 0x99), "茶色"},
        {Rgb(0xFF, 0xFF, 0x99), "浅黄"},       {Rgb(0xCC, 0xFF, 0xCC), "浅绿"},
        {Rgb(0xCC, 0xFF, 0xFF), "浅青绿"},     {Rgb(0x99, 0xCC, 0xFF), "淡蓝"},
        {Rgb(0xCC, 0x99, 0xFF), "淡紫"},       {Rgb(0xFF, 0xFF, 0xFF), "白色"},
    }};
    return palette;
}

CColourPicker::CColourPicker(int id, QWidget* parent) : QPushButton(parent), m_nId(id) {
    connect(this, &QPushButton::clicked, this, &CColourPicker::OpenPopup);
}

// The QPointer is null if the popup has already deleted itself, and deleting null does nothing. An
// open popup goes here, while the picker it points to is still whole.
CColourPicker::~CColourPicker() { delete m_pPopup; }

// Sends no signal, so an owner can set the colour without hearing its own change back.
void CColourPicker::SetColour(COLORREF colour) {
    m_colour = colour;
    update();
}

void CColourPicker::SetDefaultFillColour(COLORREF colour) {
    m_defaultFill = colour;
    update();
}

QColor CColourPicker::ShownColour() const {
    if (!isEnabled() || IsDefaultValue(m_colour)) return ColorOfColorRef(m_defaultFill);
    return ColorOfColorRef(m_colour);
}

QSize CColourPicker::sizeHint() const {
    const QSize base = QPushButton::sizeHint();
    return {std::max(base.width(), 60), base.height()};
}

void CColourPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Without text and icon the style draws the bare bevel, still with the pressed, focus and
    // disabled looks that initStyleOption put into the option.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // QRect::right() is the last column inside, hence the + 1. With contents from 0 to 59 the
    // arrow takes 48 to 59 and the swatch 3 to 44.
    const QRect arrow(contents.right() - kArrowWidth + 1, contents.top(), kArrowWidth, contents.height());
    QRect swatch = contents.adjusted(kSwatchInset, kSwatchInset, -kArrowWidth - kSwatchInset, -kSwatchInset);
    // On a very small button the insets leave no area, and the swatch is left out.
    if (swatch.isValid()) {
        painter.fillRect(swatch, ShownColour());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Shadow));
        // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height,
        // so both are reduced by one to keep the frame on the swatch.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    QStyleOption arrowOption;
    arrowOption.initFrom(this);
    arrowOption.rect = arrow;
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrowOption);
}

void CColourPicker::OpenPopup() {
    if (m_pPopup) {
        if (m_pPopup->isVisible()) return;
        // Closed and not yet deleted.
        delete m_pPopup;
    }
    m_pPopup = new CColourPopup(this, m_colour);
    // Closing only schedules the deletion, so OpenPopup can meet a popup that is hidden but still
    // there.
    m_pPopup->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = mapToGlobal(QPoint(0, height()));
    // Kept on the screen: above the button when there is no room below it.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = m_pPopup->sizeHint();
        if (at.y() + size.height() > area.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    }
    m_pPopup->move(at);
    m_pPopup->show();
    // The arrow keys, Enter and Escape are handled by the popup's keyPressEvent, so it needs the
    // focus.
    m_pPopup->setFocus(Qt::PopupFocusReason);
}

void CColourPicker::OnHover(COLORREF colour) { emit SelChange(colour, m_nId); }

void CColourPicker::OnChosen(COLORREF colour) {
    // Stored before the signal goes out, so a slot that asks GetColour gets the new colour.
    SetColour(colour);
    emit SelEndOk(colour, m_nId);
}

void CColourPicker::OnCustomChosen() {
    const QColor initial = IsDefaultValue(m_colour) ? ColorOfColorRef(m_defaultFill) : ColorOfColorRef(m_colour);
    const QColor chosen = QColorDialog::getColor(initial, window(), m_strCustomText);
    // Cancelling the chooser returns an invalid colour: the old one stays and no SelEndOk is sent.
    if (chosen.isValid()) OnChosen(ColorRefOf(chosen));
}

// The size is fixed once from the font and the two entry texts, so texts set later count from the
// next opening. Five rows of 18 make 90 pixels; with text rows of 24 the height is 48 + 90 + 16 =
// 154. The width is at least 8 * 18 + 8 = 152 and grows with a longer text.
CColourPopup::CColourPopup(CColourPicker* picker, COLORREF current)
    : QWidget(picker, Qt::Popup), m_pPicker(picker) {
    setObjectName(QStringLiteral("ColourPopup"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_nTextRowHeight = fontMetrics().height() + 8;
    const int textWidth = std::max(fontMetrics().horizontalAdvance(EntryText(kDefaultEntry)),
                                   fontMetrics().horizontalAdvance(EntryText(kCustomEntry))) + 16;
    const int width = std::max(CColourPicker::kColumns * kCellSize, textWidth) + 2 * kMargin;
    const int rows = CColourPicker::kPaletteSize / CColourPicker::kColumns;
    setFixedSize(width, 2 * m_nTextRowHeight + rows * kCellSize + 4 * kMargin);

    if (IsDefaultValue(current)) {
        m_nSelected = kDefaultEntry;
    } else {
        const auto& palette = CColourPicker::Palette();
        for (int i = 0; i < CColourPicker::kPaletteSize; ++i) {
            // A colour outside the palette matches nothing and leaves kNoEntry, so the popup opens
            // without a highlight.
            if (palette[i].colour == current) m_nSelected = i;
        }
    }
}

int CColourPopup::RowsTop() const { return kMargin + m_nTextRowHeight + kMargin; }

QString CColourPopup::EntryText(int entry) const {
    if (entry == kDefaultEntry) return m_pPicker->GetDefaultText();
    if (entry == kCustomEntry) return m_pPicker->GetCustomText();
    if (entry >= 0 && entry < CColourPicker::kPaletteSize) {
        return QString::fromUtf8(CColourPicker::Palette()[entry].name);
    }
    return {};
}

// Painting and hit testing both take their areas from here, so what is drawn and what reacts stay
// together. Entry 10 is row 1, column 2: 36 pixels right of the grid's left edge and 18 below
// RowsTop. A number outside the entries gives an empty rectangle, which contains no point.
QRect CColourPopup::EntryRect(int entry) const {
    if (entry == kDefaultEntry) return {kMargin, kMargin, width() - 2 * kMargin, m_nTextRowHeight};
    const int rows = CColourPicker::kPaletteSize / CColourPicker::kColumns;
    if (entry == kCustomEntry) {
        return {kMargin, RowsTop() + rows * kCellSize + kMargin, width() - 2 * kMargin, m_nTextRowHeight};
    }
    if (entry < 0 || entry >= CColourPicker::kPaletteSize) return {};
    // Centres the grid when a long entry text has made the popup wider than the eight columns.
    const int gridLeft = (width() - CColourPicker::kColumns * kCellSize) / 2;
    return {gridLeft + (entry % CColourPicker::kColumns) * kCellSize,
            RowsTop() + (entry / CColourPicker::kColumns) * kCellSize, kCellSize, kCellSize};
}

int CColourPopup::EntryAt(const QPoint& point) const {
    // The entry numbers run without a gap from -1 to 40, and their areas don't overlap, so the
    // first hit is the only one.
    for (int entry = kDefaultEntry; entry <= kCustomEntry; ++entry) {
        if (EntryRect(entry).contains(point)) return entry;
    }
    return kNoEntry;
}

void CColourPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int entry = kDefaultEntry; entry <= kCustomEntry; ++entry) {
        const QRect area = EntryRect(entry);
        if (entry == m_nSelected) {
            // Filled before the swatch, which is two pixels smaller on each side, so the highlight
            // stays visible as a ring around it.
            painter.fillRect(area, colours.color(QPalette::Highlight));
        }
        if (entry == kDefaultEntry || entry == kCustomEntry) {
            painter.setPen(colours.color(entry == m_nSelected ? QPalette::HighlightedText : QPalette::WindowText));
            painter.drawText(area, Qt::AlignCenter | Qt::TextShowMnemonic, EntryText(entry));
            painter.setPen(colours.color(QPalette::Mid));
            painter.drawRect(area.adjusted(1, 1, -2, -2));
            continue;
        }
        const QRect swatch = area.adjusted(2, 2, -2, -2);
        painter.fillRect(swatch, ColorOfColorRef(CColourPicker::Palette()[entry].colour));
        painter.setPen(colours.color(QPalette::Shadow));
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
}

void CColourPopup::Select(int entry) {
    // Mouse moves within one entry end here; otherwise each of them would send SelChange again.
    if (entry == m_nSelected) return;
    m_nSelected = entry;
    update();
    // The custom entry has no colour of its own yet, so it is highlighted without a SelChange.
    if (entry == kDefaultEntry) {
        m_pPicker->OnHover(CLR_DEFAULT);
    } else if (entry >= 0 && entry < CColourPicker::kPaletteSize) {
        m_pPicker->OnHover(CColourPicker::Palette()[entry].colour);
    }
}

void CColourPopup::Choose(int entry) {
    if (entry == kNoEntry) return;
    // Copied before close(), which schedules this popup's deletion; from there on the work is done
    // through the picker.
    CColourPicker* picker = m_pPicker;
    close();
    if (entry == kDefaultEntry) {
        picker->OnChosen(CLR_DEFAULT);
    } else if (entry == kCustomEntry) {
        // The chooser runs its own loop, in which this palette goes away: it
        // comes once this event is done with.
        QTimer::singleShot(0, picker, [picker] { picker->OnCustomChosen(); });
    } else {
        picker->OnChosen(CColourPicker::Palette()[entry].colour);
    }
}

void CColourPopup::mouseMoveEvent(QMouseEvent* event) {
    const int entry = EntryAt(event->position().toPoint());
    // Over the margins between the entries the last highlight stays.
    if (entry != kNoEntry) Select(entry);
}

void CColourPopup::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // An open popup also receives mouse events from outside its area; such a release closes it
    // without a choice. A release on a margin inside gives kNoEntry, and Choose then leaves the
    // popup open.
    if (!rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    Choose(EntryAt(event->position().toPoint()));
}

void CColourPopup::keyPressEvent(QKeyEvent* event) {
    constexpr int columns = CColourPicker::kColumns;
    constexpr int lastColour = CColourPicker::kPaletteSize - 1;
    const int at = m_nSelected;
    int next = at;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing highlighted at is kNoEntry, and Choose returns without closing.
        Choose(at);
        return;
    case Qt::Key_Right:
        // The entries form a ring: from colour 39 the next is 40, the custom entry, and from there
        // it goes back to the default. The default itself is -1, so + 1 leads to colour 0.
        next = at == kNoEntry ? kDefaultEntry : (at == kCustomEntry ? kDefaultEntry : at + 1);
        break;
    case Qt::Key_Left:
        next = (at == kNoEntry || at == kDefaultEntry) ? kCustomEntry : at - 1;
        break;
    case Qt::Key_Down:
        // From colour 31 this goes to 39; from 35 it would be 43, beyond the last colour, so the
        // custom entry comes next.
        if (at == kNoEntry || at == kCustomEntry) next = kDefaultEntry;
        else if (at == kDefaultEntry) next = 0;
        else next = at + columns > lastColour ? kCustomEntry : at + columns;
        break;
    case Qt::Key_Up:
        // From the custom entry this goes to 39 - 8 + 1 = 32, the start of the bottom row. From
        // colour 10 it goes to 2, and from 3 to the default entry.
        if (at == kNoEntry || at == kDefaultEntry) next = kCustomEntry;
        else if (at == kCustomEntry) next = lastColour - columns + 1;
        else next = at - columns < 0 ? kDefaultEntry : at - columns;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    Select(next);
}

bool CColourPopup::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int entry = EntryAt(help->pos());
        if (entry >= 0 && entry < CColourPicker::kPaletteSize) {
            // The entry's area is passed along so that the tip disappears once the pointer leaves
            // that cell.
            QToolTip::showText(help->globalPos(), EntryText(entry), this, EntryRect(entry));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

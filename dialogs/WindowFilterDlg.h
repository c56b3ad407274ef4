// The window filter: pop-up windows, new windows in this reader, and the words
// whose presence in an address keeps a page from opening. The dialog owns the
// word file: it writes the words as the user typed them and reloads the
// program's words from it.
#pragma once

#include "dialogs/OptionDlg.h"
#include "platform/ListText.h"

#include <string>

class QCheckBox;
class QPlainTextEdit;

class CWindowFilterDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 132;
    static constexpr int IDC_NO_POP_WND = 1004;
    static constexpr int IDC_ONE_INSTANCE = 1005;
    static constexpr int IDC_WND_FILTER = 1006;
    static constexpr int IDC_FILTER_WORDS = 1007;

    explicit CWindowFilterDlg(QWidget* parent = nullptr);

    QPlainTextEdit* WordsEdit() const { return m_pWords; }

protected:
    bool OnOK() override;

private:
    QCheckBox* m_pNoPopup;
    QCheckBox* m_pOneInstance;
    QCheckBox* m_pFilter;
    QPlainTextEdit* m_pWords;
};

// The word file's text for what the box holds: its lines as typed, each line
// end CR LF; a line that reads as a word of `lineBytes` is written as the bytes
// that word was read from.
std::string FilterFileText(const QString& typed, ListLineBytes lineBytes = {});

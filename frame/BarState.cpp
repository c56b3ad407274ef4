/*
 * Turns bar layouts into INI text and back, and checks them against the bars that exist. Reading
 * is driven by counts: "Bars" in the summary says how many bar sections to read, and "Bars" within
 * a bar section says how many "Bar#<j>" keys follow. WriteBarState puts out the same keys, so a
 * key changed on one side must change on the other. Reading does not ask whether the bars exist;
 * that is left to IsBarStateValid, which touches no file.
 */
#include "frame/BarState.h"

#include "platform/IniFile.h"

#include <charconv>

namespace {

std::string SummarySection(const std::string& profileName) { return profileName + "-Summary"; }

std::string BarSection(const std::string& profileName, std::size_t index) {
    return profileName + "-Bar" + std::to_string(index);
}

// A missing key and an empty value both give nothing. The end check refuses trailing text, and
// from_chars accepts neither blanks nor a sign here: "12" gives 12, while "12x", " 12", "-1" and
// the overflowing "4294967296" give nothing.
std::optional<std::uint32_t> ParseNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Summary and records never hold more than this; a larger count is malformed.
constexpr std::uint32_t kMaxBarRecords = 256;

}  // namespace

std::optional<BarState> ReadBarState(const std::string& iniFile, const std::string& profileName) {
    const std::string summary = SummarySection(profileName);
    const std::optional<std::uint32_t> count = ParseNumber(platform::IniReadString(iniFile, summary, "Bars"));
    // A count of 0 passes and yields a state without bars, which IsBarStateValid then refuses.
    if (!count || *count > kMaxBarRecords) return std::nullopt;

    BarState state;
    state.layout = platform::IniReadString(iniFile, summary, "Layout").value_or("");
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::string section = BarSection(profileName, i);
        BarRecord record;
        const std::optional<std::uint32_t> id = ParseNumber(platform::IniReadString(iniFile, section, "BarID"));
        if (!id) return std::nullopt;
        record.barId = *id;
        // Flags are read leniently, unlike the numbers: a missing key gives the default, and any
        // text other than "0" counts as true.
        record.visible = platform::IniReadString(iniFile, section, "Visible").value_or("1") != "0";
        record.floating = platform::IniReadString(iniFile, section, "Floating").value_or("0") != "0";
        // The writer leaves this key out for a bar with nothing docked in it, so its absence is
        // normal; a key that is present must hold a usable count.
        const std::optional<std::string> dockedText = platform::IniReadString(iniFile, section, "Bars");
        if (dockedText) {
            const std::optional<std::uint32_t> docked = ParseNumber(dockedText);
            if (!docked || *docked > kMaxBarRecords) return std::nullopt;
            for (std::uint32_t j = 0; j < *docked; ++j) {
                const std::optional<std::uint32_t> dockedId =
                    ParseNumber(platform::IniReadString(iniFile, section, "Bar#" + std::to_string(j)));
                if (!dockedId) return std::nullopt;
                record.dockedBarIds.push_back(*dockedId);
            }
        }
        state.bars.push_back(std::move(record));
    }
    return state;
}

bool WriteBarState(const std::string& iniFile, const std::string& profileName, const BarState& state) {
    bool ok = true;
    const std::string summary = SummarySection(profileName);
    // Records of an earlier, longer state would otherwise linger behind the count.
    const std::string prefix = profileName + "-Bar";
    for (const std::string& name : platform::IniSectionNames(iniFile)) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            // The call stands before "&& ok" so that it runs even after an earlier failure. One
            // section that fails does not stop the others, and the result is true only if every
            // step succeeded.
            ok = platform::IniDeleteSection(iniFile, name) && ok;
        }
    }
    ok = platform::IniReplaceSection(iniFile, summary,
                                     {{"Bars", std::to_string(state.bars.size())}, {"Layout", state.layout}}) &&
         ok;
    for (std::size_t i = 0; i < state.bars.size(); ++i) {
        const BarRecord& record = state.bars[i];
        std::vector<std::pair<std::string, std::string>> entries = {
            {"BarID", std::to_string(record.barId)},
            {"Visible", record.visible ? "1" : "0"},
            {"Floating", record.floating ? "1" : "0"},
        };
        if (!record.dockedBarIds.empty()) {
            entries.emplace_back("Bars", std::to_string(record.dockedBarIds.size()));
            for (std::size_t j = 0; j < record.dockedBarIds.size(); ++j) {
                entries.emplace_back("Bar#" + std::to_string(j), std::to_string(record.dockedBarIds[j]));
            }
        }
        ok = platform::IniReplaceSection(iniFile, BarSection(profileName, i), entries) && ok;
    }
    return ok;
}

bool IsBarStateValid(const BarState& state, const std::function<bool(std::uint32_t)>& hasBar) {
    if (state.bars.empty()) return false;
    for (const BarRecord& record : state.bars) {
        for (std::uint32_t docked : record.dockedBarIds) {
            // Only the low 16 bits name the bar: 124928 is 65536 + 59392, so the question is put
            // for 59392, which is AFX_IDW_TOOLBAR. The zero test comes first because a row break
            // names no bar.
            if (docked != 0 && !hasBar(docked % 65536)) return false;
        }
        // The record's own id is asked about whole, without the modulo. Floating spares only this
        // id; the docked ids above were checked either way.
        if (!record.floating && !hasBar(record.barId)) return false;
    }
    return true;
}

#include "controls/ReportHeadings.h"

#include "appcore/Helpers.h"

namespace {

// A decimal number as the heading text holds it: leading white space, a sign,
// digits up to the first other character; 0 for none.
int ReadNumber(std::string_view text) { return AtoiOrZero(std::string(text).c_str()); }

}  // namespace

std::vector<ReportColumn> ParseReportHeadings(std::string_view headings) {
    std::vector<ReportColumn> columns;
    for (;;) {
        const std::size_t end = headings.find(';');
        const std::string_view description = headings.substr(0, end);
        const std::size_t comma = description.find(',');
        if (comma == std::string_view::npos) break;
        ReportColumn column;
        column.title = std::string(description.substr(0, comma));
        std::string_view rest = description.substr(comma + 1);
        // A second comma decides the form: in "Size,2,60" the 2 is the format and 60 the width, in
        // "Size,60" the whole rest is the width.
        const std::size_t second = rest.find(',');
        if (second != std::string_view::npos) {
            const int format = ReadNumber(rest.substr(0, second));
            column.alignment = format == 1 ? ReportColumn::Centre : format == 2 ? ReportColumn::Right
                                                                                 : ReportColumn::Left;
            rest = rest.substr(second + 1);
        }
        column.width = std::max(1, ReadNumber(rest));
        columns.push_back(std::move(column));
        // The last description has no ';' after it. Without this exit end + 1 would wrap to 0,
        // nothing would be removed and the loop would read the same text forever.
        if (end == std::string_view::npos) break;
        headings.remove_prefix(end + 1);
    }
    return columns;
}

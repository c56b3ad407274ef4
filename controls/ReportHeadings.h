// The columns of a report list described by one text: descriptions separated by
// ';', each "title,width" or "title,format,width" (format 1 centred, 2 right,
// anything else left; widths below 1 become 1). Parsing ends at the first
// description without a ',' (an empty one too), without error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ReportColumn {
    enum Alignment { Left, Centre, Right };
    std::string title;  // spaces kept
    Alignment alignment = Left;
    int width = 1;
};

std::vector<ReportColumn> ParseReportHeadings(std::string_view headings);

#include "controls/PathEllipsis.h"

#include <vector>

namespace {

// The byte offsets at which characters begin, and the text's end.
std::vector<std::size_t> CharacterBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
    }
    bounds.push_back(text.size());
    return bounds;
}

// The longest start of `text` (cut at a character boundary) for which
// make(start) fits; width grows with the start's length, so a binary search
// finds it. Empty when not even the empty start fits.
template <class Make>
std::string_view LongestFittingStart(std::string_view text, int width, const TextWidthFunction& widthOf,
                                     const Make& make) {
    const std::vector<std::size_t> bounds = CharacterBoundaries(text);
    std::size_t low = 0;                   // index into bounds known to fit
    std::size_t high = bounds.size() - 1;  // index that may fit
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (widthOf(make(text.substr(0, bounds[middle]))) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return text.substr(0, bounds[low]);
}

}  // namespace

std::string EndEllipsis(std::string_view text, int width, const TextWidthFunction& widthOf) {
    if (widthOf(text) <= width) return std::string(text);
    const auto make = [](std::string_view start) { return std::string(start) + kEllipsisMark; };
    return make(LongestFittingStart(text, width, widthOf, make));
}

std::string PathEllipsis(std::string_view path, int width, const TextWidthFunction& widthOf) {
    if (widthOf(path) <= width) return std::string(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return EndEllipsis(path, width, widthOf);
    const std::string_view head = path.substr(0, slash);
    const std::string_view tail = path.substr(slash);
    const auto make = [tail](std::string_view start) { return std::string(start) + kEllipsisMark + std::string(tail); };
    if (widthOf(make({})) > width) return EndEllipsis(make({}), width, widthOf);
    return make(LongestFittingStart(head, width, widthOf, make));
}

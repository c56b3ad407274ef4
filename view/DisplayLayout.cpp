/*
 * Pure calculations on values passed in: nothing is kept between calls, and the returned strings
 * are copies that do not depend on the views given.
 */
#include "view/DisplayLayout.h"

#include "appcore/ParaBlock.h"

HorizontalSpan LimitedBrowserSpan(HorizontalSpan view, int limit) {
    const int centre = view.left + (view.right - view.left) / 2;
    const int half = limit / 2;
    // An odd limit loses a pixel: a view of 0 to 1000 with a limit of 801 has centre 500 and half
    // 400, giving 100 to 900.
    return {centre - half, centre + half};
}

bool SelectsSystemWindowColor(int colorRef) {
    // A stored -1 has all its top bits set and selects the window colour; 0x00FFFFFF has none and
    // stands for itself.
    return (static_cast<std::uint32_t>(colorRef) & 0xFF000000u) != 0;
}

std::uint32_t DownloadFlagsFromOptions(const CParaBlock& options) {
    std::uint32_t flags = 0;
    if (options.GetInt(PARA_NO_SCRIPT) != 0) flags |= DLCTL_NO_SCRIPTS;
    if (options.GetInt(PARA_NO_JAVA) != 0) flags |= DLCTL_NO_JAVA;
    if (options.GetInt(PARA_NO_ACTIVEX) != 0) flags |= DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS;
    // From here the sense turns round: these flags permit a download, so they are set when the
    // option is off.
    if (options.GetInt(PARA_NO_IMAGE) == 0) flags |= DLCTL_DLIMAGES;
    if (options.GetInt(PARA_NO_SOUND) == 0) flags |= DLCTL_BGSOUNDS;
    if (options.GetInt(PARA_NO_VIDEO) == 0) flags |= DLCTL_VIDEOS;
    return flags;
}

std::string StatusTextFor(std::string_view engineText, std::string_view baseUrl, std::string_view idleText) {
    if (engineText.empty()) return std::string(idleText);
    const std::size_t at = baseUrl.empty() ? std::string_view::npos : engineText.find(baseUrl);
    if (at == std::string_view::npos) return std::string(engineText);
    // The text on both sides of the address is kept, whereas TitleFor drops what stands before it.
    std::string text(engineText.substr(0, at));
    text.append(engineText.substr(at + baseUrl.size()));
    return text;
}

std::string TitleFor(std::string_view title, std::string_view baseUrl) {
    // The engine names a page without a title by its address less the scheme;
    // that form is inside the full one, so one search finds either.
    if (const std::size_t scheme = baseUrl.find("://"); scheme != std::string_view::npos) {
        baseUrl.remove_prefix(scheme + 3);
    }
    const std::size_t at = baseUrl.empty() ? std::string_view::npos : title.find(baseUrl);
    if (at == std::string_view::npos) return std::string(title);
    return std::string(title.substr(at + baseUrl.size()));
}

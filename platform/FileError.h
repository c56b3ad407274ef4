// Why a file could not be read or written, in the program's words.
#pragma once

#include <string>

namespace platform {

// One Chinese sentence for an errno value of a failed file operation. EILSEQ
// stands for text that the file's format cannot hold (the INI layer's refusal).
std::string FileErrorReason(int error);

// The notice of a file that could not be saved: "存盘失败。", then on a second
// line the file's path and the reason.
std::string SaveFailedText(const std::string& path, int error);

}  // namespace platform

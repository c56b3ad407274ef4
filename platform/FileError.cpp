/*
 * Maps an errno value to one Chinese sentence and sets that sentence behind a path in the save
 * notice. Both functions use just the number they are given and never read errno, so a caller has
 * to keep the value before another call overwrites it.
 */
#include "platform/FileError.h"

#include <cerrno>

namespace platform {

std::string FileErrorReason(int error) {
    switch (error) {
        case ENOSPC:
            return "磁盘空间不足。";
        case EDQUOT:
            return "超出了磁盘配额。";
        case EACCES:
        case EPERM:
            return "没有写入此文件或其所在文件夹的权限。";
        case EROFS:
            return "文件所在的磁盘是只读的。";
        case ENOENT:
            return "文件所在的文件夹不存在。";
        case ENOTDIR:
            return "文件路径中有一级不是文件夹。";
        case EISDIR:
            return "此处是一个文件夹，不是文件。";
        case ENAMETOOLONG:
            return "文件名或路径太长，文件系统放不下。";
        case ELOOP:
            return "文件路径中的符号链接太多。";
        case EIO:
            return "读写磁盘时出错。";
        case EMFILE:
        case ENFILE:
            return "同时打开的文件太多。";
        case EBUSY:
        case ETXTBSY:
            return "文件正被占用。";
        case EFBIG:
            return "文件太大。";
        case EILSEQ:
            return "要写入的文字含有此文件无法保存的字符（如换行符）。";
        // An errno without a sentence of its own still shows its number: EINVAL, 22 on Linux, ends
        // in "错误号 22".
        default:
            return "系统错误（错误号 " + std::to_string(error) + "）。";
    }
}

std::string SaveFailedText(const std::string& path, int error) {
    return "存盘失败。\n" + path + "：" + FileErrorReason(error);
}

}  // namespace platform

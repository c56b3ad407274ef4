// Pages and ZIP books the GUI tests make in their own folders, with Debian's zip.
#pragma once

#include "tests/gui/GuiTestSupport.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline std::string TestPage(const std::string& title, const std::string& body) {
    return "<html><head><meta charset='utf-8'><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// A page long enough to be scrolled far down.
inline std::string LongTestPage(const std::string& title) {
    return TestPage(title, "<h1>" + title + "</h1><div style='height:6000px'>text</div>");
}

// The archive `name` in `folder` with the entries given, and their folders as
// entries of their own; encrypted when a password is given.
inline std::string MakeTestZip(const TempDir& folder, const std::string& name, const ZipEntries& entries,
                               const std::string& password = {}) {
    const std::filesystem::path source = folder.path() / (name + ".d");
    for (const auto& [entry, content] : entries) {
        const std::filesystem::path file = source / entry;
        std::filesystem::create_directories(file.parent_path());
        WriteFileBytes(file.string(), content);
    }
    const std::string archive = folder.File(name);
    QStringList arguments{"-q", "-r"};
    if (!password.empty()) arguments << "-P" << QString::fromStdString(password);
    arguments << QString::fromStdString(archive) << ".";
    QProcess zip;
    zip.setWorkingDirectory(QString::fromStdString(source.string()));
    zip.start("zip", arguments);
    EXPECT_TRUE(zip.waitForFinished(30000));
    EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    return archive;
}

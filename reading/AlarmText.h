// The alarm's message lives outside the option block, in section "Alarm", key
// "Info1" of the program's INI file.
#pragma once

#include <string>

inline constexpr char kAlarmSection[] = "Alarm";
inline constexpr char kAlarmTextKey[] = "Info1";

// Empty when the file or the key is missing.
std::string ReadAlarmText();
// False when the file could not be written.
bool WriteAlarmText(const std::string& text);

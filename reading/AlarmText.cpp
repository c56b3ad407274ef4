#include "reading/AlarmText.h"

#include "appcore/StartupGlobals.h"
#include "platform/IniFile.h"

std::string ReadAlarmText() {
    return platform::IniReadString(g_iniPath, kAlarmSection, kAlarmTextKey).value_or(std::string());
}

bool WriteAlarmText(const std::string& text) {
    return platform::IniWriteString(g_iniPath, kAlarmSection, kAlarmTextKey, text);
}

// Reboot and ScanTime from policy, the settings file or their defaults.
#include "RunSettings.h"

#include "AppState.h"
#include "Nimbrel.h"
#include "Policy.h"

namespace {

void LogLine(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, static_cast<int>(text.size()), "%s", text.c_str());
}

}  // namespace

const char* fnSettingSourceName(SettingSource source) {
    switch (source) {
        case SettingSource::kPolicy:
            return "policy";
        case SettingSource::kFile:
            return "Halvernik.ini";
        case SettingSource::kDefault:
            break;
    }
    return "default";
}

std::string fnSettingText(const SettingInForce& setting) {
    return std::to_string(setting.value) + " (" + fnSettingSourceName(setting.source) + ")";
}

std::string fnRunSettingsText(const RunSettings& settings) {
    return std::string(setting::kReboot.key) + " " + fnSettingText(settings.reboot) + ", " +
           setting::kScanTime.key + " " + fnSettingText(settings.scanTime);
}

SettingInForce fnReadSettingInForce(const SettingKey& key) {
    if (key.policy) {
        const PolicyReading policy = fnReadPolicyValue(key.key);
        const std::string where = std::string("Policy ") + kPolicyKeyText + "\\" + key.key;
        switch (policy.state) {
            case PolicyState::kSet:
                return {static_cast<int>(policy.value), SettingSource::kPolicy};
            case PolicyState::kWrongType:
                LogLine(where + " is " + fnRegistryTypeName(policy.type) + " of " + std::to_string(policy.size) +
                        " bytes, not REG_DWORD: ignored, " + kProgramWord + ".ini decides");
                break;
            case PolicyState::kUnreadable:
                LogLine(where + " could not be read (error " + std::to_string(policy.error) + "): ignored, " +
                        kProgramWord + ".ini decides");
                break;
            case PolicyState::kAbsent:
                break;
        }
    }
    const int value = fnReadSetting(key);
    if (value != key.defaultValue) {
        return {value, SettingSource::kFile};
    }
    const int probe = fnNBIniReadInt(key.section, key.key, key.defaultValue + 1);
    return {value, probe == value ? SettingSource::kFile : SettingSource::kDefault};
}

RunSettings fnLoadRunSettings() {
    RunSettings settings;
    settings.reboot = fnReadSettingInForce(setting::kReboot);
    if (settings.reboot.value == 1) {
        g_bRebootAfterSet = 1;
    }
    settings.scanTime = fnReadSettingInForce(setting::kScanTime);
    g_nScanTime = settings.scanTime.value;
    LogLine("Settings: " + fnRunSettingsText(settings));
    return settings;
}

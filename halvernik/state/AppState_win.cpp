// Definitions of Halvernik's process-wide state.
#include "AppState.h"

const char* const kProgramWord = "Halvernik";

std::string g_strVersion;
std::string g_strTitle;

unsigned char g_nLogLevel = 6;
int g_nScanTime = 10;
unsigned char g_bRebootAfterSet = 0;
SYSTEMTIME g_tmModeSet = {};

unsigned char g_nModuleType = 1;

char g_szPortName[100] = {};
int g_nScanCount = 0;
unsigned char g_bAlertText = 0;

unsigned char g_bRoaming = 0;
unsigned char g_bModeChanged = 0;
unsigned char g_bResumeTaskRemoved = 0;
unsigned char g_bServiceStepOwed = 0;

char g_szIpAddress[100] = {};
char g_szHubIniPath[512] = {};

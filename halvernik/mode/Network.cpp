// Placeholder until the adapter and hub code lands.
#include "Network.h"

void fnGetAdapterInfo(char* macHex) { macHex[0] = '\0'; }
void fnLoadNetworkInfo(CMarvessaDlg&, char* macText) { macText[0] = '\0'; }
void fnSetManualHub(CMarvessaDlg&) {}
void fnSetDhcp(CMarvessaDlg&) {}

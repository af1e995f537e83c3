// Test-only iphlpapi.dll: GetAdaptersInfo from a text file beside the DLL, every other export forwarded to Wine's own.
//
// Wine reports Linux interface names as adapter descriptions, so no real interface looks like a USB Ethernet
// adapter. Loaded with WINEDLLOVERRIDES="iphlpapi=n,b" from the program's folder, this DLL replaces the IP helper
// for the whole process; the generated .def forwards the rest to iphlpapi_wine.dll, a renamed copy of Wine's DLL
// that the test puts beside it. The file format is described in README.md next to this source.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

HMODULE g_self;

struct Adapter {
    std::string description;
    std::vector<BYTE> address;
    UINT addressLength = 0;
    UINT type = 0;
    std::string ip;
    std::string mask;
};

std::string IniPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(g_self, path, MAX_PATH - 1);
    char* slash = strrchr(path, '\\');
    std::string folder = slash ? std::string(path, slash + 1) : std::string();
    return folder + "iphlpapi-adapters.ini";
}

std::string ReadText(const std::string& ini, const char* section, const char* key, const char* def) {
    char buf[1024] = {};
    GetPrivateProfileStringA(section, key, def, buf, sizeof(buf), ini.c_str());
    return buf;
}

// "0a-1b-2c-3d-4e-5f" or with ':' between the pairs; at most the eight bytes the record can hold.
std::vector<BYTE> ParseAddress(const std::string& text) {
    std::vector<BYTE> bytes;
    const char* p = text.c_str();
    while (*p && bytes.size() < MAX_ADAPTER_ADDRESS_LENGTH) {
        char* end = nullptr;
        unsigned long v = strtoul(p, &end, 16);
        if (end == p) break;
        bytes.push_back(static_cast<BYTE>(v & 0xFF));
        p = end;
        while (*p == '-' || *p == ':' || *p == ' ') ++p;
    }
    return bytes;
}

std::vector<Adapter> LoadAdapters(const std::string& ini) {
    std::vector<Adapter> adapters;
    std::vector<char> names(32768);
    DWORD n = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), ini.c_str());
    for (const char* s = names.data(); s < names.data() + n && *s; s += strlen(s) + 1) {
        if (_strnicmp(s, "Adapter", 7) != 0) continue;
        Adapter a;
        a.description = ReadText(ini, s, "Description", "");
        a.address = ParseAddress(ReadText(ini, s, "Address", ""));
        a.addressLength = GetPrivateProfileIntA(s, "AddressLength", static_cast<INT>(a.address.size()), ini.c_str());
        a.type = GetPrivateProfileIntA(s, "Type", MIB_IF_TYPE_ETHERNET, ini.c_str());
        a.ip = ReadText(ini, s, "IpAddress", "0.0.0.0");
        a.mask = ReadText(ini, s, "IpMask", "0.0.0.0");
        adapters.push_back(a);
    }
    return adapters;
}

// Copies text into a fixed field, terminated when it fits; a text as long as the field or longer fills it
// entirely without a terminator, as a malformed record would.
template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

void Fill(IP_ADAPTER_INFO* rec, const Adapter& a, DWORD index) {
    memset(rec, 0, sizeof(*rec));
    rec->ComboIndex = index;
    char name[64];
    snprintf(name, sizeof(name), "{4D36E972-E325-11CE-BFC1-08002BE1%04lX}", static_cast<unsigned long>(index));
    PutField(rec->AdapterName, name);
    PutField(rec->Description, a.description);
    rec->AddressLength = a.addressLength;
    memcpy(rec->Address, a.address.data(), a.address.size());
    rec->Index = index;
    rec->Type = a.type;
    PutField(rec->IpAddressList.IpAddress.String, a.ip);
    PutField(rec->IpAddressList.IpMask.String, a.mask);
    PutField(rec->GatewayList.IpAddress.String, "0.0.0.0");
    PutField(rec->GatewayList.IpMask.String, "0.0.0.0");
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// The two-call protocol of the real function: too small a buffer (or none) gives ERROR_BUFFER_OVERFLOW with the
// size needed; no adapter at all gives ERROR_NO_DATA.
extern "C" ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    const std::string ini = IniPath();
    if (!size) return ERROR_INVALID_PARAMETER;
    ULONG fail = GetPrivateProfileIntA("GetAdaptersInfo", "Fail", 0, ini.c_str());
    if (fail) return fail;
    std::vector<Adapter> adapters = LoadAdapters(ini);
    if (adapters.empty()) return ERROR_NO_DATA;
    ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (!info || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        Fill(&info[i], adapters[i], static_cast<DWORD>(i + 2));
        info[i].Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
    }
    return NO_ERROR;
}

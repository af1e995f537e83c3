// USB Ethernet adapter address (IP helper) and the client service's hub entry in its settings file.
#include "NetworkCalls.h"

#include "Network.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "AppState.h"
#include "MacText.h"
#include "Nimbrel.h"
#include "PathText.h"

namespace {

const char kHubSection[] = "Settings";
const char kHubKey[] = "ManualHubs";
const char kHubDefault[] = "0";
const int kHubValueSize = 120;
const int kMacBufferSize = 200;
// The window's IP address field holds 100 bytes.
const int kIpTextSize = 100;
const char kHubIniPath64[] = "c:\\Windows\\SysNative\\config\\systemprofile\\AppData\\Roaming\\vhui.ini";
const char kHubIniPath32[] = "c:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming\\vhui.ini";

void ReadHubValue(const std::string& hubIniPath, char (&value)[kHubValueSize]) {
    std::memset(value, 0, sizeof(value));
    seams::profileRead(kHubSection, kHubKey, kHubDefault, value, kHubValueSize, hubIniPath.c_str());
}

// Whether rec lies wholly inside the buffer that GetAdaptersInfo filled: the walk follows the system's Next
// pointers and reads nothing outside what it was given.
bool InsideBuffer(const IP_ADAPTER_INFO* rec, const unsigned char* buffer, ULONG size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rec);
    return p >= buffer && size >= sizeof(IP_ADAPTER_INFO) &&
           static_cast<std::size_t>(p - buffer) <= size - sizeof(IP_ADAPTER_INFO);
}

}  // namespace

namespace {

ULONG SystemAdaptersInfo(IP_ADAPTER_INFO* adapters, ULONG* size) {
    return GetAdaptersInfo(adapters, size);
}

DWORD SystemProfileRead(const char* section,
                        const char* key,
                        const char* fallback,
                        char* value,
                        DWORD size,
                        const char* file) {
    return GetPrivateProfileStringA(section, key, fallback, value, size, file);
}

BOOL SystemProfileWrite(const char* section, const char* key, const char* value, const char* file) {
    return WritePrivateProfileStringA(section, key, value, file);
}

}  // namespace

Seam<ULONG(IP_ADAPTER_INFO* adapters, ULONG* size)> seams::adaptersInfo{&SystemAdaptersInfo};
Seam<DWORD(const char* section, const char* key, const char* fallback, char* value, DWORD size, const char* file)>
    seams::profileRead{&SystemProfileRead};
Seam<BOOL(const char* section, const char* key, const char* value, const char* file)> seams::profileWrite{
    &SystemProfileWrite};

AdapterReading fnGetAdapterInfo() {
    // Room for one record first; the record's size differs between 32-bit and 64-bit builds.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    ULONG allocated = size;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[allocated]());
    ULONG result = buffer ? seams::adaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size)
                          : ERROR_NOT_ENOUGH_MEMORY;
    if (result != NO_ERROR) {
        // Whatever went wrong, one more try with the size the call left; a size the heap cannot give counts as
        // a failed call.
        allocated = size;
        buffer.reset(allocated ? new (std::nothrow) unsigned char[allocated]() : nullptr);
        result = buffer || allocated == 0
                     ? seams::adaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size)
                     : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (result != NO_ERROR) {
        fnNBLog(g_nLogLevel, 1, 200, "Call to GetAdaptersInfo failed.");
        return {};
    }

    char macHex[kMacBufferSize] = {};
    char ip[kIpTextSize] = {};

    for (const IP_ADAPTER_INFO* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.get());
         a && InsideBuffer(a, buffer.get(), allocated); a = a->Next) {
        if (!fnIsUsbEthernetAdapter(a->Description, sizeof(a->Description), fnIsLeadByte)) continue;

        char description[sizeof(a->Description) + 1];
        fnCopyBounded(description, sizeof(description), a->Description, sizeof(a->Description));
        fnNBLog(g_nLogLevel, 1, 300, "Adapter Desc: \t%s", description);

        // AddressLength comes from the system; never read past the array it describes.
        std::size_t length = a->AddressLength;
        if (length > sizeof(a->Address)) length = sizeof(a->Address);
        std::memset(macHex, 0, kMacBufferSize);
        fnAppendMacHex(macHex, kMacBufferSize, a->Address, length);
        fnNBLog(g_nLogLevel, 1, 200, "Adapter Addr: \t%s", macHex);
        fnNBLog(g_nLogLevel, 2, 100, "Adapter Type: \t%d", static_cast<int>(a->Type));

        std::memset(ip, 0, sizeof(ip));
        fnCopyBounded(ip, sizeof(ip), a->IpAddressList.IpAddress.String, sizeof(a->IpAddressList.IpAddress.String));
        fnNBLog(g_nLogLevel, 1, 100, "IP Address: \t%s", ip);

        char mask[sizeof(a->IpAddressList.IpMask.String) + 1];
        fnCopyBounded(mask, sizeof(mask), a->IpAddressList.IpMask.String, sizeof(a->IpAddressList.IpMask.String));
        fnNBLog(g_nLogLevel, 2, 100, "IP Mask: \t%s", mask);
    }

    char macText[kMacBufferSize] = {};
    fnJoinMacText(macHex, macText, sizeof(macText));
    AdapterReading reading;
    reading.found = ip[0] != '\0';
    reading.ip = ip;
    reading.mac = macText;
    return reading;
}

NetworkReading fnReadNetworkInfo() {
    NetworkReading network;
    network.adapter = fnGetAdapterInfo();
    const bool is64 = (fnNBOSIs64BitOS() & 0xFF) == 1;
    network.hubIniPath = is64 ? kHubIniPath64 : kHubIniPath32;
    fnNBLog(g_nLogLevel, 2, 100, "%s", network.hubIniPath.c_str());

    if (network.adapter.found) {
        char hub[kHubValueSize];
        ReadHubValue(network.hubIniPath, hub);
        network.hubOffered = hub[0] != '\0';
    }
    return network;
}

std::string fnWriteManualHub(const std::string& ip, const std::string& hubIniPath) {
    if (ip.empty()) return {};
    char hub[kHubValueSize];
    ReadHubValue(hubIniPath, hub);
    // Only an empty entry is ours to fill: an address written earlier, "0" or a missing key stays as it is.
    if (hub[0] != '\0') return {};

    std::snprintf(hub, sizeof(hub), "%s:7575", ip.c_str());
    fnNBLog(g_nLogLevel, 2, 100, "%s", hub);
    seams::profileWrite(kHubSection, kHubKey, hub, hubIniPath.c_str());
    return hub;
}

void fnClearHubEntry(const std::string& hubIniPath) {
    // The empty text keeps the key present with no value, which the client reads as "no fixed hub".
    seams::profileWrite(kHubSection, kHubKey, "", hubIniPath.c_str());
}

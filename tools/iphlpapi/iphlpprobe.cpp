// Test-only probe of the IP helper: what GetAdaptersInfo answers, and whether a forwarded export still works.
//
// Output, one line each:
//   size <sizeof(IP_ADAPTER_INFO)>
//   first <result> <size written back>        (a call without buffer and size 0)
//   second <result>                           (with a buffer of that size)
//   adapter <description>|<address length>|<ip>|<mask>   for each record
//   forwarded GetNumberOfInterfaces <result> <count>
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <stdio.h>
#include <string.h>

#include <vector>

int main() {
    printf("size %u\n", static_cast<unsigned>(sizeof(IP_ADAPTER_INFO)));
    ULONG size = 0;
    ULONG result = GetAdaptersInfo(nullptr, &size);
    printf("first %lu %lu\n", result, size);
    std::vector<unsigned char> buffer(size ? size : 1);
    result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    printf("second %lu\n", result);
    if (result == NO_ERROR) {
        for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
            printf("adapter %.*s|%u|%.16s|%.16s\n", static_cast<int>(strnlen(a->Description, sizeof(a->Description))),
                   a->Description, a->AddressLength, a->IpAddressList.IpAddress.String,
                   a->IpAddressList.IpMask.String);
        }
    }
    DWORD count = 0;
    result = GetNumberOfInterfaces(&count);
    printf("forwarded GetNumberOfInterfaces %lu %lu\n", result, count);
    return 0;
}

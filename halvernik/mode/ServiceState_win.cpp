// The client service read from the service control manager: what the change, /check and /collect rely on.
//
// What sc prints is in the system's display language (the field that reads STATE on an English Windows is labelled
// otherwise on a German or French one), so no decision rests on its text. The calls, from Microsoft's pages:
//   OpenSCManagerA (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-openscmanagera): the
//     local, active database; SC_MANAGER_CONNECT is all that OpenService needs.
//   OpenServiceA (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-openservicea): fails with
//     ERROR_SERVICE_DOES_NOT_EXIST for a name that is not installed, ERROR_ACCESS_DENIED when the service's access
//     list refuses the rights asked for.
//   QueryServiceStatusEx (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-queryservicestatusex):
//     SC_STATUS_PROCESS_INFO, a SERVICE_STATUS_PROCESS; needs SERVICE_QUERY_STATUS. It gives the status the service
//     last reported, which is why a change reads it again until the wanted state is there.
//   QueryServiceConfigA (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-queryserviceconfiga):
//     needs SERVICE_QUERY_CONFIG; the buffer's size is asked first (at most 8 KB).
//   Service Security and Access Rights
//     (https://learn.microsoft.com/en-us/windows/win32/services/service-security-and-access-rights): authenticated
//     users may connect to the manager; the two query rights are in a service's default access list.
// Under Wine every process may do all of this, so access denied and the other failures are reached through the
// seam only.
#include <windows.h>

#include <string>
#include <vector>

#include "ServiceState.h"

namespace {

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ServiceHandle() {
        if (m_handle) {
            CloseServiceHandle(m_handle);
        }
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }

private:
    SC_HANDLE m_handle;
};

ServiceReading Failed(const char* call) {
    const DWORD error = GetLastError();
    return ServiceReading::Unknown(call, error ? error : ERROR_GEN_FAILURE);
}

ServiceReading ReadFromManager(const std::string& name) {
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) {
        return Failed("OpenSCManager");
    }
    ServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service.get()) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            return ServiceReading::NotInstalled();
        }
        return Failed("OpenService");
    }
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
        return Failed("QueryServiceStatusEx");
    }
    needed = 0;
    if (!QueryServiceConfigA(service.get(), nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return Failed("QueryServiceConfig");
    }
    // QUERY_SERVICE_CONFIGA holds pointers: the buffer is aligned for them.
    std::vector<QUERY_SERVICE_CONFIGA> config(needed / sizeof(QUERY_SERVICE_CONFIGA) + 1);
    const DWORD size = static_cast<DWORD>(config.size() * sizeof(QUERY_SERVICE_CONFIGA));
    if (!QueryServiceConfigA(service.get(), config.data(), size, &needed)) {
        return Failed("QueryServiceConfig");
    }
    return ServiceReading::Read(status.dwCurrentState, config[0].dwStartType);
}

}  // namespace

Seam<ServiceReading(const std::string& name)> seams::serviceRead{&ReadFromManager};

ServiceReading fnReadService(const char* name) {
    return seams::serviceRead(name ? name : "");
}

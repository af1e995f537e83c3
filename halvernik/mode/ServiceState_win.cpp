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
//     last reported, which is why a change reads it again until the wanted state is there; the checkpoint and
//     wait hint of SERVICE_STATUS_PROCESS
//     (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/ns-winsvc-service_status_process) tell how long.
//   QueryServiceConfigA (https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-queryserviceconfiga):
//     needs SERVICE_QUERY_CONFIG; the buffer's size is asked first (at most 8 KB), and a read that still finds it
//     too small answers ERROR_INSUFFICIENT_BUFFER with the size needed then.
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
    // The configuration may grow between the size query and the read (a path or a dependency changed meanwhile):
    // the read then answers ERROR_INSUFFICIENT_BUFFER with the new size, and is made again.
    RecordBuffer config;
    const unsigned long error =
        fnReadGrowingRecord(config, [&service](void* buffer, unsigned long size, unsigned long* needed) {
            DWORD wanted = 0;
            const BOOL read =
                QueryServiceConfigA(service.get(), static_cast<QUERY_SERVICE_CONFIGA*>(buffer), size, &wanted);
            const DWORD failure = read ? 0 : GetLastError();
            *needed = wanted;
            return read ? 0ul : static_cast<unsigned long>(failure ? failure : ERROR_GEN_FAILURE);
        });
    if (error != 0) {
        return ServiceReading::Unknown("QueryServiceConfig", error);
    }
    const auto* read = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(config.data());
    return ServiceReading::Read(status.dwCurrentState, read->dwStartType, status.dwCheckPoint, status.dwWaitHint);
}

}  // namespace

Seam<ServiceReading(const std::string& name)> seams::serviceRead{&ReadFromManager};

ServiceReading fnReadService(const char* name) {
    return seams::serviceRead(name ? name : "");
}

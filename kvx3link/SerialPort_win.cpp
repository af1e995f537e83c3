// COM port transport for the box session: open, line settings, timed reads (Win32).
#include "SerialPort.h"

namespace kvx {

bool SerialPort::open(const std::string& name) {
    close();
    const std::string path = "\\\\.\\" + name;
    handle_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle_)
        return false;
    name_ = name;

    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_.get(), &dcb)) {
        close();
        return false;
    }
    dcb.BaudRate = 38400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle_.get(), &dcb)) {
        close();
        return false;
    }
    // Writes of at most 38 bytes take 10 ms at 38400 baud; a stuck adapter must not hold the window thread.
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 100;
    if (!SetCommTimeouts(handle_.get(), &timeouts)) {
        close();
        return false;
    }
    PurgeComm(handle_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return true;
}

void SerialPort::close() {
    handle_.close();
    name_.clear();
}

void SerialPort::discardInput() {
    if (isOpen())
        PurgeComm(handle_.get(), PURGE_RXCLEAR);
}

bool SerialPort::send(const uint8_t* data, size_t size) {
    if (!isOpen())
        return false;
    DWORD written = 0;
    return WriteFile(handle_.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

long SerialPort::receive(uint8_t* buf, size_t cap, uint32_t waitMs) {
    if (!isOpen())
        return -1;
    // ReadIntervalTimeout MAXDWORD with zero totals makes ReadFile return at once with what is buffered;
    // polling in short sleeps keeps the wait bounded by waitMs under every driver.
    const uint64_t deadline = nowMs() + waitMs;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_.get(), buf, static_cast<DWORD>(cap), &got, nullptr))
            return -1;
        if (got > 0)
            return static_cast<long>(got);
        if (nowMs() >= deadline)
            return 0;
        Sleep(2);
    }
}

uint64_t SerialPort::nowMs() {
    return GetTickCount64();
}

bool SerialPort::reopen(uint32_t waitMs) {
    // A re-plugged adapter keeps its port name; the handle opened before stays dead, so a new one is needed.
    const std::string name = name_;
    close();
    if (name.empty())
        return false;
    const uint64_t deadline = nowMs() + waitMs;
    for (;;) {
        if (open(name))
            return true;
        const uint64_t now = nowMs();
        if (now >= deadline)
            return false;
        // A re-enumerating adapter is back after hundreds of milliseconds; a tenth of a second between tries
        // finds it soon after without spinning on the caller's thread.
        Sleep(static_cast<DWORD>(deadline - now < 100 ? deadline - now : 100));
    }
}

}  // namespace kvx

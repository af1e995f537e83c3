// A COM port opened with the box's line settings, as a byte transport for the box session (Win32).
#pragma once

#include <windows.h>

#include <string>

#include "../framework/OwnedHandle.h"
#include "BoxSession.h"

namespace kvx {

class SerialPort final : public Transport {
public:
    SerialPort() = default;
    ~SerialPort() override { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens "COMn" at 38400 8N1 without flow control; false (and closed) when any step fails.
    bool open(const std::string& name);
    void close() override;
    bool isOpen() const { return static_cast<bool>(handle_); }
    const std::string& name() const { return name_; }

    void discardInput() override;
    bool send(const uint8_t* data, size_t size) override;
    long receive(uint8_t* buf, size_t cap, uint32_t waitMs) override;
    uint64_t nowMs() override;
    bool reopen(uint32_t waitMs) override;

private:
    OwnedHandle handle_;
    std::string name_;
};

}  // namespace kvx

// The port map file KVX3Link.ports: lines "vvvv:pppp=COMn" that pin a USB id pair to a serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvx {

constexpr size_t kMaxPortMapBytes = 64 * 1024;
constexpr size_t kMaxCandidates = 32;
// A search tries no further candidate once this much time has passed, so that it returns within a second
// however many ports are pinned; the next search begins where this one stopped (see startingWith).
constexpr uint32_t kSearchBudgetMs = 450;

// Four hex digits, nothing else; false otherwise.
bool parseUsbId(const char* text, unsigned& value);

// Computers that have seen many serial adapters pass COM255; any number an int holds is taken.
constexpr unsigned kMaxComPort = 2147483647u;
// "COM" and the ten digits of kMaxComPort.
constexpr size_t kMaxPortNameLength = 13;

// "COMn" (any case, n from 1 to kMaxComPort without leading zeros, blanks around allowed) to its number; 0 when
// it is not a port name.
unsigned parseComPort(const std::string& text);

// The canonical name of port number n: "COMn".
std::string comPortName(unsigned number);

// The ports pinned to vid:pid, in file order, as "COMn", without repeats, at most kMaxCandidates.
std::vector<std::string> portsFromMap(const std::string& fileText, unsigned vid, unsigned pid);

// True when a SetupAPI hardware id ("USB\VID_0403&PID_6001&REV_0600") names vid and pid.
bool hardwareIdMatches(const std::string& hardwareId, unsigned vid, unsigned pid);

// The list rotated so that first leads, cyclic order kept; unchanged when first is empty or not in it.
std::vector<std::string> startingWith(const std::vector<std::string>& list, const std::string& first);

// Appends port to list unless it is there already or the list is full.
void addCandidate(std::vector<std::string>& list, const std::string& port);

}  // namespace kvx

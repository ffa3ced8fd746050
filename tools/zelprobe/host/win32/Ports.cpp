// The COM ports Windows knows, for `zelprobe ports` and `zelprobe detect`.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "../Host.h"

namespace Host {

namespace {

// Serial port drivers enter each port they serve here: device name -> COM name.
std::map<std::string, std::string> SerialCommPorts() {
    // The map orders the ports by device name. A SERIALCOMM key that is missing or cannot be
    // opened gives an empty map, not an error.
    std::map<std::string, std::string> ports;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[256];
        // Both lengths are set again on each pass because RegEnumValueA overwrites them with what
        // it stored. One byte of data is held back for the terminator written below, since a
        // REG_SZ value may be stored without one.
        DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type = 0;
        LONG r = RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLength] = 0;
        ports[name] = reinterpret_cast<const char *>(data);
    }
    RegCloseKey(key);
    return ports;
}

// Sort key for a COM name: "COM12" gives 12. A name without the COM prefix, or with nothing after
// it, gives 2^30 and so sorts behind the usual port numbers.
unsigned ComNumber(const std::string &com) {
    if (com.size() < 4 || com.compare(0, 3, "COM") != 0) return 1u << 30;
    return static_cast<unsigned>(std::atoi(com.c_str() + 3));
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(bool all) {
    std::vector<SerialPort> ports;
    for (const auto &kv : SerialCommPorts()) {
        SerialPort p;
        p.Device = kv.first;
        p.ComName = kv.second;
        ports.push_back(p);
    }
    // With --all, also COM names that only the object manager knows (such as
    // a port defined with DefineDosDevice), which no driver has registered.
    if (all) {
        char target[512];
        for (int n = 1; n <= 256; ++n) {
            const std::string com = "COM" + std::to_string(n);
            // A name the registry already gave keeps that entry, so it is not listed twice.
            if (std::any_of(ports.begin(), ports.end(), [&](const SerialPort &p) { return p.ComName == com; }))
                continue;
            // 0 means the name is not defined. The answer may hold several null-terminated
            // strings; assigning target below keeps the first, the current mapping.
            if (QueryDosDeviceA(com.c_str(), target, sizeof target) == 0) continue;
            SerialPort p;
            p.ComName = com;
            p.Device = target;
            p.Note = "not registered by a serial driver";
            ports.push_back(p);
        }
    }
    // Sorted by number because text order would put COM10 before COM9.
    std::stable_sort(ports.begin(), ports.end(), [](const SerialPort &a, const SerialPort &b) {
        return ComNumber(a.ComName) < ComNumber(b.ComName);
    });
    return ports;
}

const char *PortsHelp() {
    return "Lists the COM ports that Windows knows (the serial drivers' entries under\n"
           "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM; with --all also COM names\n"
           "that no driver registered there), then the COM names that ZELPROBE_COMn leads\n"
           "to a serial device server (rfc2217://HOST:PORT or socket://HOST:PORT).";
}

const char *PortAccessHint(const std::string &detail) {
    // Null means there is no hint for this detail, so a caller has to test the result before
    // printing it.
    if (detail.find("ERROR_ACCESS_DENIED") == std::string::npos) return nullptr;
    return "another program holds the port open: close it, or choose another port";
}

const char *ComMappingHelp() {
    return "COM names are those Windows lists under HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM.\n"
           "Under Wine, COMn is the device named by the value COMn under\n"
           "HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports (scripts/test-wine map DEV... sets it).";
}

}  // namespace Host

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../common/ProbeSession.h"
#include "../host/Host.h"
#include "Command.h"

namespace {

// What detection found on one port: the lines to print for it.
struct DetectOutcome {
    std::string Text;
    bool Found = false;
};

DetectOutcome DetectOn(const std::string &connection, const std::vector<std::string> &labels, const std::string &name) {
    DetectOutcome out;
    out.Text = connection + "\n";
    char line[1024];
    for (const std::string &label : labels) {
        ProbeHandle h = nullptr;
        int s = ZEL_CreateProbe(name.c_str(), &h, connection.c_str(), label.c_str());
        if (h) {
            std::snprintf(line, sizeof line,
                          "  %-7s answered: model %s, serial number %s, firmware %s, calibrated %s%s\n",
                          (label + ":").c_str(), Host::DisplayText(ProbeText(ZEL_Model, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_SerialNumber, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_Firmware, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_CalibrationDate, h)).c_str(),
                          s == 0 ? "" : (", but its initialisation failed: " + Describe(s)).c_str());
            out.Text += line;
            ZEL_RemoveProbe(h);
            out.Found = true;
            break;
        }
        std::snprintf(line, sizeof line, "  %-7s %s\n", (label + ":").c_str(), Describe(s).c_str());
        out.Text += line;
    }
    return out;
}

int RunDetect(Context &c) {
    std::vector<std::string> connections;
    if (c.ConnectionGiven) {
        connections = c.Args.GetAll("connection");
    } else {
        for (const Host::SerialPort &port : Host::ListSerialPorts(false))
            if (!port.ComName.empty()) connections.push_back(port.ComName);
        if (connections.empty()) {
            std::fprintf(stderr, "zelprobe: no serial port has a COM name; see `zelprobe ports`\n");
            return ExitStatus;
        }
    }
    std::vector<std::string> labels = {"QV-Any", "QL-Any"};
    if (c.Args.Has("label")) {
        const std::string label = c.Args.Get("label", "");
        if (label != "QV-Any" && label != "QL-Any") return UsageError("--label is QV-Any or QL-Any");
        labels = {label};
    }
    // Every port at once, each on a thread of its own with a lock of its
    // own, so the whole takes about one port's time-outs; the report keeps
    // the port order.
    std::vector<DetectOutcome> outcomes(connections.size());
    if (connections.size() > 1) {
        const int s = ZELX_SetPortLockScope(1);
        if (s != 0) return ReportStatus("choosing a lock per port", s);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < connections.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = DetectOn(connections[i], labels, c.Name); });
    for (std::thread &t : threads) t.join();
    int found = 0;
    for (const DetectOutcome &o : outcomes) {
        std::fputs(o.Text.c_str(), stdout);
        if (o.Found) ++found;
    }
    if (found == 0) {
        std::fprintf(stderr, "zelprobe: no probe answered\n");
        return ExitStatus;
    }
    return ExitOk;
}

}  // namespace

Command DetectCommand() {
    return {"detect",
            "",
            "auto-detect the probe on one port, or on every port",
            {{"connection", "TEXT", "a port to try, repeatable (default every port with a COM name)"},
             {"label", "LABEL", "try only QV-Any or only QL-Any"}},
            "Tries \"QV-Any\" and then \"QL-Any\" on --connection (repeatable), or on every\n"
            "port with a COM name when --connection is not given, and reports what answered,\n"
            "in port order. Several ports are tried in parallel. Exits 0 when at least one\n"
            "probe answered.",
            RunDetect,
            TakesConnection | TakesName};
}

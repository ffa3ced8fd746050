// Probes behind a COM name that leads to the network: the emulator's own
// listener (Telnet with COM port control, raw TCP) and ser2net in front of a
// terminal, through the exports as a host uses them. Loopback only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EmuLine.h"
#include "TestEnvironment.h"
#include "ZELProbe.h"

#ifdef ZEL_EMULATOR_IN_PROCESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetLine.h"
#include "Ser2net.h"
#endif

namespace {

using Via = EmuLine::Via;

const struct {
    Via Kind;
    const char *Name;
} NetworkKinds[] = {{Via::Rfc2217, "rfc2217"}, {Via::Socket, "socket"}, {Via::Ser2net, "ser2net"}};

struct Probe {
    ProbeHandle Handle = nullptr;
    int Status = -1;
    Probe(const std::string &connection, const char *label) {
        Status = ZEL_CreateProbe("net", &Handle, connection.c_str(), label);
    }
    ~Probe() {
        if (Status == 0) ZEL_RemoveProbe(Handle);
    }
};

struct Outcome {
    int Create = -1, Read = -1, Zero = -1, Reread = -1;
    float Before[4] = {}, After[4] = {};
    std::string Model;
    uint32_t LineBaud = 0;
};

// Creation, a reading, zeroing and a second reading of one emulated probe.
Outcome Session(EmuLine &line, const char *label, const std::vector<std::string> &settings) {
    Outcome o;
    for (const std::string &s : settings) EXPECT_EQ(line.Command("set " + s).substr(0, 2), "OK") << s;
    Probe probe(line.Connection(), label);
    o.Create = probe.Status;
    if (o.Create != 0) return o;
    const ProbeHandle h = probe.Handle;
    char model[64] = {};
    ZEL_Model(h, model, sizeof model);
    o.Model = model;
    o.Read = ZEL_ReadFieldSynchronous(h, &o.Before[0], &o.Before[1], &o.Before[2], &o.Before[3]);
    o.Zero = ZEL_ZeroProbe(h);
    o.Reread = ZEL_ReadFieldSynchronous(h, &o.After[0], &o.After[1], &o.After[2], &o.After[3]);
    o.LineBaud = line.LineBaud(h);
    return o;
}

int CreateOn(const std::string &port, const char *label) {
    ProbeHandle h = nullptr;
    const int status = ZEL_CreateProbe("net", &h, port.c_str(), label);
    if (status == 0) ZEL_RemoveProbe(h);
    return status;
}

// A COM name of its own for a target text.
std::string MapPort(const std::string &target) {
    static int next = 401;
    const int n = next++;
    SetEnvironment(("ZELPROBE_COM" + std::to_string(n)).c_str(), target.c_str());
    return "COM" + std::to_string(n);
}

}  // namespace

TEST(NetworkLine, FamiliesOfEveryLineSpeedReadAndZeroAsOnATerminal) {
    const struct {
        const char *Model, *Label;
        std::vector<std::string> Settings;
        uint32_t Baud;
    } cases[] = {
        {"7124HSE", "QV-71xx", {"field 2 3 4", "offset 1 1 1"}, 9600},
        {"laser", "Laser", {"field 1.5 22 180"}, 115200},
        {"8310HS", "QV-8310 HS", {"field 1.5 22 180"}, 19200},
        {"QL2400", "QL2400", {}, 2800},
    };
    for (const auto &c : cases) {
#ifndef ZEL_EMULATOR_IN_PROCESS
        // Wine cannot give a terminal 2800 baud; over the network the rate
        // is the server's to set, so the network kinds still run it.
        const bool terminal = c.Baud != 2800;
#else
        const bool terminal = true;
#endif
        Outcome reference;
        if (terminal) {
            EmuLine line(c.Model);
            ASSERT_TRUE(line.Ok()) << line.Problem();
            reference = Session(line, c.Label, c.Settings);
            ASSERT_EQ(reference.Create, 0) << c.Model;
        }
        for (const auto &k : NetworkKinds) {
            EmuLine line(c.Model, k.Kind);
            if (line.Unavailable()) {
                ADD_FAILURE() << k.Name << ": " << line.Problem();
                continue;
            }
            ASSERT_TRUE(line.Ok()) << k.Name << ": " << line.Problem();
            const Outcome o = Session(line, c.Label, c.Settings);
            const std::string where = std::string(c.Model) + " via " + k.Name;
            ASSERT_EQ(o.Create, 0) << where;
            EXPECT_EQ(o.Read, 0) << where;
            EXPECT_EQ(o.Reread, 0) << where;
            // A raw line's rate is the server's business; the emulator paces
            // it at the model's own.
            if (k.Kind != Via::Socket) {
                EXPECT_EQ(o.LineBaud, c.Baud) << where;
            }
            if (!terminal) continue;
            EXPECT_EQ(o.Model, reference.Model) << where;
            EXPECT_EQ(o.Zero, reference.Zero) << where;
            for (int a = 0; a < 4; ++a) {
                EXPECT_FLOAT_EQ(o.Before[a], reference.Before[a]) << where << " axis " << a;
                EXPECT_FLOAT_EQ(o.After[a], reference.After[a]) << where << " axis " << a;
            }
        }
    }
}

TEST(NetworkLine, Byte255TravelsUnchangedBothWays) {
    for (const auto &k : NetworkKinds) {
        EmuLine line("echo", k.Kind);
        ASSERT_TRUE(line.Ok()) << k.Name << ": " << line.Problem();
        ASSERT_EQ(line.Command("set baud 115200"), "OK set baud") << k.Name;
        Probe probe(line.Connection(), "ComPort 115200,n,8,1");
        ASSERT_EQ(probe.Status, 0) << k.Name;
        const char text[] = "A\xff\xff" "B\xff\r";
        ASSERT_EQ(ZEL_WriteString(probe.Handle, text), 0) << k.Name;
        char reply[64] = {};
        EXPECT_EQ(ZEL_ReadStringSynchronous(probe.Handle, reply, sizeof reply, 2000), 0) << k.Name;
        EXPECT_STREQ(reply, "A\xff\xff" "B\xff") << k.Name;
        const auto commands = line.Commands(1, probe.Handle);
        ASSERT_FALSE(commands.empty()) << k.Name;
        EXPECT_EQ(commands.back(), text) << k.Name;
    }
}

TEST(NetworkLine, ASecondOpenOfTheSameMappedNameIsRefused) {
    EmuLine line("7124HSE", Via::Rfc2217);
    ASSERT_TRUE(line.Ok()) << line.Problem();
    Probe first(line.Connection(), "QV-71xx");
    ASSERT_EQ(first.Status, 0);
    EXPECT_EQ(CreateOn(line.Connection(), "QV-71xx"), 3);
    float x, y, z, c;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(first.Handle, &x, &y, &z, &c), 0);
}

TEST(NetworkLine, MalformedTargetsFailTheOpenWith3EvenWhereTheServerListens) {
    EmuLine line("7124HSE", Via::Rfc2217);
    ASSERT_TRUE(line.Ok()) << line.Problem();
    const char *mapped = std::getenv(("ZELPROBE_" + line.Connection()).c_str());
    ASSERT_NE(mapped, nullptr);
    const std::string target = mapped;  // rfc2217://127.0.0.1:PORT
    const std::string rest = target.substr(std::strlen("rfc2217://"));
    const std::string host = rest.substr(0, rest.rfind(':')), port = rest.substr(rest.rfind(':') + 1);
    const std::vector<std::string> malformed = {
        target + "/",
        target + "0000",
        "rfc2217:/" + rest,
        "tcp://" + rest,
        "RFC2217://" + rest,
        "rfc2217://" + host + " :" + port,
        "rfc2217://" + host,
        "rfc2217://" + host + ":",
        "rfc2217://" + host + ":0",
        "rfc2217://" + host + ":65536",
        "rfc2217://[" + host + "]:" + port,
    };
    for (const std::string &t : malformed) EXPECT_EQ(CreateOn(MapPort(t), "QV-71xx"), 3) << t;
    // The same server under its own target.
    EXPECT_EQ(CreateOn(MapPort(target), "QV-71xx"), 0) << target;
}

TEST(NetworkLine, ADroppedConnectionEndsTheOperationAndTheNextOneReconnects) {
    for (const Via via : {Via::Rfc2217, Via::Socket}) {
        EmuLine line("7124HSE", via);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(line.Command("set field 2 3 4").substr(0, 2), "OK");
        Probe probe(line.Connection(), "QV-71xx");
        ASSERT_EQ(probe.Status, 0);
        float x, y, z, c;
        ASSERT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
        // The server closes the connection on the next command, unanswered.
        ASSERT_EQ(line.Command("fault vanish 1", probe.Handle).substr(0, 2), "OK");
        EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 9);
        EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
        EXPECT_NEAR(y, 3.0f, 0.001f);
    }
}

TEST(NetworkLine, AConnectionDroppedDuringTheXFrameFailsTheReading) {
    for (const Via via : {Via::Rfc2217, Via::Socket}) {
        EmuLine line("7124HSE", via);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(line.Command("set field 5 6 7").substr(0, 2), "OK");
        Probe probe(line.Connection(), "QV-71xx");
        ASSERT_EQ(probe.Status, 0);
        // A fixed range: each axis is its axis command and its frame.
        ASSERT_EQ(ZEL_SetRange(probe.Handle, 3), 0);
        float x, y, z, c;
        ASSERT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
        // X's axis command is answered, its frame request closes the connection.
        ASSERT_EQ(line.Command("fault after 1 vanish 1", probe.Handle).substr(0, 2), "OK");
        EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 9);
        // Y and Z were read over the new connection all the same.
        EXPECT_FLOAT_EQ(x, 0.0f);
        EXPECT_NEAR(y, 6.0f, 0.001f);
        EXPECT_NEAR(z, 7.0f, 0.001f);
        EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
        EXPECT_NEAR(x, 5.0f, 0.001f);
    }
}

TEST(NetworkLine, ASlowServerIsTimedAsASlowLine) {
    // One reply's bytes 150 ms apart, longer in all than the family's 200 ms
    // time-out: it restarts on each byte, so the reading completes. A server
    // that stops answering ends it with 9.
    EmuLine line("7124HSE", Via::Socket);
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(line.Command("set field 2 3 4").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    float x, y, z, c;
    ASSERT_EQ(line.Command("fault drip 1 150", probe.Handle).substr(0, 2), "OK");
    EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
    EXPECT_NEAR(x, 2.0f, 0.001f);
    ASSERT_EQ(line.Command("fault noreply 1", probe.Handle).substr(0, 2), "OK");
    EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 9);
    EXPECT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0);
}

#ifdef ZEL_EMULATOR_IN_PROCESS
namespace {

// A listener whose connections the system completes but nobody reads: a
// server that does not answer.
struct DeafListener {
    int Fd = -1;
    uint16_t Port = 0;
    DeafListener() {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(Fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(Fd, 8) == 0 &&
            getsockname(Fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            Port = ntohs(a.sin_port);
    }
    ~DeafListener() { close(Fd); }
};

}  // namespace

TEST(NetworkLine, RefusedOrSilentServersFailTheOpenWith3) {
    DeafListener deaf;
    ASSERT_NE(deaf.Port, 0);
    const std::string closed = std::to_string(FreeLoopbackPort());
    const std::vector<std::string> targets = {
        "socket://127.0.0.1:" + closed,
        "rfc2217://127.0.0.1:" + closed,
        "rfc2217://[::1]:" + closed,
        // Connected, but no COM port option ever comes back.
        "rfc2217://127.0.0.1:" + std::to_string(deaf.Port),
    };
    for (const std::string &t : targets) EXPECT_EQ(CreateOn(MapPort(t), "QV-71xx"), 3) << t;
}

TEST(NetworkLine, MalformedTargetsNeverReachTheNetwork) {
    emu::NetLine server("7124HSE", "127.0.0.1", 0, true);
    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> targets = {
        "rfc2217://127.0.0.1:" + port + "/",  "rfc2217://127.0.0.1:" + port + "0000", "rfc2217:/127.0.0.1:" + port,
        "tcp://127.0.0.1:" + port,            "rfc2217://127.0.0.1 :" + port,
    };
    for (const std::string &t : targets) EXPECT_EQ(CreateOn(MapPort(t), "QV-71xx"), 3) << t;
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_EQ(CreateOn(MapPort(server.Target()), "QV-71xx"), 0);
    EXPECT_EQ(server.Connections(), 1u);
}

TEST(NetworkLine, IPv6LoopbackTarget) {
    std::unique_ptr<emu::NetLine> server;
    try {
        server = std::make_unique<emu::NetLine>("7124HSE", "::1", 0, true);
    } catch (const std::exception &e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    EXPECT_EQ(server->Target().rfind("rfc2217://[::1]:", 0), 0u);
    EXPECT_EQ(CreateOn(MapPort(server->Target()), "QV-71xx"), 0);
}

TEST(NetworkLine, AServerGoneForGoodFailsEveryLaterOperation) {
    for (const bool rfc2217 : {true, false}) {
        const char *kind = rfc2217 ? "rfc2217" : "socket";
        auto server = std::make_unique<emu::NetLine>("7124HSE", "127.0.0.1", 0, rfc2217);
        Probe probe(MapPort(server->Target()), "QV-71xx");
        ASSERT_EQ(probe.Status, 0) << kind;
        float x, y, z, c;
        ASSERT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0) << kind;
        // Each operation's one reconnect fails and says so.
        server.reset();
        EXPECT_NE(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0) << kind;
        EXPECT_NE(ZEL_ReadFieldSynchronous(probe.Handle, &x, &y, &z, &c), 0) << kind;
    }
}

TEST(NetworkLine, TelnetNoiseFromTheServerLeavesTheDataAlone) {
    emu::NetLine server("7124HSE", "127.0.0.1", 0, true);
    ASSERT_EQ(server.Control("set field 2 3 4").substr(0, 2), "OK");
    ASSERT_EQ(server.Control("telnet noise on"), "OK telnet noise on");
    Probe probe(MapPort(server.Target()), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    float r[4] = {};
    ASSERT_EQ(ZEL_ReadFieldSynchronous(probe.Handle, &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_NEAR(r[0], 2.0f, 0.001f);
    EXPECT_NEAR(r[1], 3.0f, 0.001f);
    EXPECT_NEAR(r[2], 4.0f, 0.001f);
    char model[64] = {};
    ZEL_Model(probe.Handle, model, sizeof model);
    EXPECT_STREQ(model, "QV-7124 HSE");
}

#endif

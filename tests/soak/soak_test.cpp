// Many probes at once, for a fixed number of rounds: eight probes on eight
// emulated lines in per-port scope, each read in a loop from a host thread
// of its own while two more threads poll every probe's state, then all
// removed. Run natively and under the sanitizers (scripts/test-sanitizers);
// what it guards beyond their reports: every reading is its own probe's, and
// a round leaves no thread, descriptor or allocated byte behind.
//
// The emulators run as separate zelprobe-emu processes, so that this
// process's threads, descriptors and heap are the library's and the test's.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ZELProbe.h"

extern char **environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count of the bytes its allocator holds (its
// header comes with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t LiveBytes() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
#include <malloc.h>

#include <new>
// Without a sanitizer's allocator to ask, count what the C++ heap holds;
// the library allocates through it.
namespace {
std::atomic<std::size_t> Allocated{0};
}
void *operator new(std::size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    Allocated += malloc_usable_size(p);
    return p;
}
void operator delete(void *p) noexcept {
    if (!p) return;
    Allocated -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    operator delete(p);
}
void *operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void *p) noexcept {
    operator delete(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    operator delete(p);
}
std::size_t LiveBytes() {
    return Allocated.load();
}
#endif

namespace {

std::size_t Entries(const char *folder) {
    std::size_t n = 0;
    if (DIR *d = opendir(folder)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The directory's own descriptor is open while it is listed: both counts
// include it alike.
std::size_t Threads() {
    return Entries("/proc/self/task");
}
std::size_t Descriptors() {
    return Entries("/proc/self/fd");
}

// A condition with a generous bound, for threads that are still ending.
template <typename F>
bool WaitFor(F condition, int boundMs = 30000) {
    for (int waited = 0; waited < boundMs; ++waited) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

struct Field {
    float X, Y, Z;
};

// One zelprobe-emu process serving one line.
class EmulatorProcess {
public:
    EmulatorProcess(const std::string &model, const Field &f) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string x = std::to_string(f.X), y = std::to_string(f.Y), z = std::to_string(f.Z);
        const char *argv[] = {ZEL_EMU_PROGRAM, "--model", model.c_str(), "--field", x.c_str(),
                              y.c_str(),       z.c_str(), "--pattern",   "fixed",   nullptr};
        const int spawned = posix_spawn(&Pid, ZEL_EMU_PROGRAM, &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            Pid = -1;
            close(out[0]);
            return;
        }
        Output = fdopen(out[0], "r");
        char line[256] = {};
        if (Output && std::fgets(line, sizeof line, Output)) {
            Device = line;
            while (!Device.empty() && (Device.back() == '\n' || Device.back() == '\r')) Device.pop_back();
        }
    }
    ~EmulatorProcess() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        if (Output) std::fclose(Output);
    }
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    std::string Device;

private:
    pid_t Pid = -1;
    std::FILE *Output = nullptr;
};

constexpr int Probes = 8, Rounds = 3, ReadingsPerProbe = 6;

struct Line {
    const char *Model;
    const char *Label;
};
// Both line speeds: the 71xx at 9600 baud, the laser family at 115200.
const Line LineOf[2] = {{"7124HSE", "QV-71xx"}, {"laser", "Laser"}};

Field FieldOf(int i) {
    const float n = static_cast<float>(i + 1);
    return {n, 2 * n, 3 * n};
}

std::string Port(int i) {
    return "COM" + std::to_string(401 + i);
}

// One round: create, read from eight threads while two poll, remove.
// Returns the number of faults seen; details go to the test's output.
int Round() {
    std::vector<ProbeHandle> probes(Probes, nullptr);
    int faults = 0;
    for (int i = 0; i < Probes; ++i) {
        const int s =
            ZEL_CreateProbe(("soak " + std::to_string(i)).c_str(), &probes[i], Port(i).c_str(), LineOf[i % 2].Label);
        if (s != 0) {
            ADD_FAILURE() << "creating probe " << i << ": status " << s;
            ++faults;
        }
    }
    std::atomic<int> wrong{0}, readersLeft{Probes};
    std::vector<std::thread> threads;
    for (int i = 0; i < Probes; ++i) {
        threads.emplace_back([&, i] {
            const Field want = FieldOf(i);
            for (int k = 0; k < ReadingsPerProbe && probes[i]; ++k) {
                float x = 0, y = 0, z = 0, c = 0;
                const int s = ZEL_ReadFieldSynchronous(probes[i], &x, &y, &z, &c);
                if (s != 0 || x != want.X || y != want.Y || z != want.Z) ++wrong;
            }
            --readersLeft;
        });
    }
    std::atomic<long> polls{0};
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (readersLeft.load() != 0) {
                for (ProbeHandle h : probes) {
                    if (!h) continue;
                    float c = 0;
                    char text[64];
                    ZEL_IsOperationComplete(h);
                    ZEL_ProbeStatus(h);
                    ZEL_CombinedField(h, &c);
                    ZEL_Model(h, text, sizeof text);
                    ZEL_LastProbeResponse(h, text, sizeof text);
                    ++polls;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    for (std::thread &t : threads) t.join();
    if (wrong.load() != 0) {
        ADD_FAILURE() << wrong.load() << " readings were not their probe's own field";
        faults += wrong.load();
    }
    if (polls.load() == 0) ADD_FAILURE() << "the pollers never ran alongside the readers";
    for (ProbeHandle h : probes)
        if (h && ZEL_RemoveProbe(h) != 0) ++faults;
    return faults;
}

TEST(SoakPerPortScope, EightProbesReadAndPolledFromTenThreadsLeaveNothingBehind) {
    std::vector<std::unique_ptr<EmulatorProcess>> lines;
    for (int i = 0; i < Probes; ++i) {
        lines.push_back(std::make_unique<EmulatorProcess>(LineOf[i % 2].Model, FieldOf(i)));
        ASSERT_FALSE(lines.back()->Device.empty()) << "emulator " << i << " gave no device";
        setenv(("ZELPROBE_" + Port(i)).c_str(), lines.back()->Device.c_str(), 1);
    }
    ASSERT_EQ(ZELX_SetPortLockScope(1), 0);
    // The first round creates what lives until unload (the registry, the
    // error texts); the counts are taken after it.
    ASSERT_EQ(Round(), 0);
    const std::size_t threads = Threads(), descriptors = Descriptors(), bytes = LiveBytes();
    for (int r = 1; r < Rounds; ++r) ASSERT_EQ(Round(), 0) << "round " << r;
    EXPECT_TRUE(WaitFor([&] { return Threads() == threads; })) << Threads() << " threads, " << threads << " before";
    EXPECT_EQ(Descriptors(), descriptors);
    EXPECT_EQ(LiveBytes(), bytes);
    EXPECT_EQ(ZELX_SetPortLockScope(0), 0);
}

}  // namespace

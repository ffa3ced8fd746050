// Readings of several probes in rounds: every probe's k-th reading, in the
// order the probes were named, before any (k+1)-th. A probe that skipped a
// slot of the grid still gives its round one row. The terminal and the CSV
// file of `read` show them so.
#pragma once
#include <deque>
#include <vector>

#include "../acquire/Record.h"

namespace Acquire {

class RoundOrder {
public:
    // count: readings each probe takes (0 without end). With endOnFailure a
    // reading that is not usable ends the rounds: its own is the last shown.
    RoundOrder(std::size_t probes, std::uint64_t count, bool endOnFailure)
        : Pending(probes), Taken(probes, 0), Done(probes, false), Count(count), EndOnFailure(endOnFailure) {}

    // Takes one reading; returns those whose round is complete, in order.
    std::vector<RecordPtr> Add(const RecordPtr &r) {
        const std::size_t i = r->Identity ? r->Identity->Index : 0;
        if (i >= Pending.size() || Done[i]) return {};
        // After a failure ended the run, rounds past it are not shown.
        if (Last != 0 && Taken[i] >= Last) {
            Done[i] = true;
            return Release(false);
        }
        Pending[i].push_back(r);
        ++Taken[i];
        if ((Count != 0 && Taken[i] >= Count) || (EndOnFailure && !r->Usable)) Done[i] = true;
        if (EndOnFailure && !r->Usable && (Last == 0 || Taken[i] < Last)) {
            Last = Taken[i];
            for (std::size_t k = 0; k < Pending.size(); ++k)
                if (Taken[k] >= Last) Done[k] = true;
        }
        return Release(false);
    }
    // Everything still held, rounds incomplete or not.
    std::vector<RecordPtr> Rest() { return Release(true); }

private:
    std::vector<RecordPtr> Release(bool all) {
        std::vector<RecordPtr> out;
        for (;;) {
            bool any = false;
            for (std::size_t i = 0; i < Pending.size(); ++i) {
                // A probe that still reads may yet give this round a row.
                if (Pending[i].empty() && !Done[i] && !all) return out;
                any = any || !Pending[i].empty();
            }
            if (!any) return out;
            for (std::deque<RecordPtr> &q : Pending)
                if (!q.empty()) {
                    out.push_back(q.front());
                    q.pop_front();
                }
        }
    }

    std::vector<std::deque<RecordPtr>> Pending;
    std::vector<std::uint64_t> Taken;
    std::vector<bool> Done;
    std::uint64_t Count;
    bool EndOnFailure;
    std::uint64_t Last = 0;  // the round of the first failure, 0 while none
};

}  // namespace Acquire

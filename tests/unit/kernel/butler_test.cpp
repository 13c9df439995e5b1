// The butler's dumps and their consistency checks.

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "kernel/butler.h"
#include "text/fmt.h"

using namespace vemotest;
namespace v = vemo;
using vemo::fmtargs, vemo::fmtstring, vemo::sprint, vemo::sprintargs;

namespace {

std::string dumped;

int capture(const char *fmt, const fmtargs &args) {
    char buf[512];
    sprintargs(buf, fmt, args);
    dumped += buf;
    return v::OK;
}

int waiter(int sem) { return v::semwait(sem); }

std::string text(fmtstring<int> fmt, int pid) {
    char buf[128];
    sprint(buf, fmt, pid);
    return buf;
}

struct snapshot {
    v::dumpproc procs[v::NPROC];
    v::qnode queues[v::NQENT];
    snapshot() {
        v::dumpsnapshot(procs);
        std::memcpy(queues, v::queuetable.data(), sizeof queues);
    }
};

}  // namespace

class Butler : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dumped.clear();
    }
};

TEST_F(Butler, AWaiterIsListedUnderItsSemaphore) {
    // Semaphores are handed out from 127 down; take them down to 5.
    int sem;
    do
        sem = v::semcreate(0);
    while (sem != 5 && sem != v::SYSERR);
    ASSERT_EQ(sem, 5);
    int pid = v::create(waiter, 1024, 20, "waiter", 1, sem);
    v::resume(pid);
    snapshot s;
    v::queuechecks(capture, s.procs, v::dumpname, s.queues);
    EXPECT_EQ(dumped, text("S05: pid=%02d waiter   \n----\n", pid));
}

TEST_F(Butler, CorruptedListsAreNamed) {
    int sem = v::semcreate(0);
    int a = v::create(waiter, 1024, 20, "a", 1, sem);
    int b = v::create(waiter, 1024, 20, "b", 1, sem);
    v::resume(a);
    v::resume(b);
    snapshot s;
    // b's back link no longer names a; a is also claimed by the ready list.
    s.queues[b].prev = 5;
    int rdy = v::readylist;
    s.queues[a].key = 20;
    s.queues[rdy].next = static_cast<std::int16_t>(a);
    v::queuechecks(capture, s.procs, v::dumpname, s.queues);
    char line[64];
    sprint(line, "S%02d: pid=%02d b         ?invalid qprev index (5)\n", sem, b);
    EXPECT_NE(dumped.find(line), std::string::npos) << dumped;
    EXPECT_NE(dumped.find(text("RDY: pid=%02d a         key=20 ?process on another queue!\n", a)),
              std::string::npos)
        << dumped;
    EXPECT_NE(dumped.find("RDY: ?invalid qprev index"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find(text("RDY: ?queue terminates incorrectly (%d)", a)), std::string::npos)
        << dumped;
}

TEST_F(Butler, ATimedReceiverIsAnIllegalStateOnTheSleepQueue) {
    int pid = v::create(+[] { return static_cast<int>(v::recvtimeout(50)); }, 1024, 20, "timed", 0);
    v::resume(pid);
    snapshot s;
    v::queuechecks(capture, s.procs, v::dumpname, s.queues);
    EXPECT_EQ(dumped, text("SLP: pid=%02d timed     key=50 ?illegal state (8=timeout)\n----\n", pid));
}

TEST_F(Butler, AReadyProcessOffEveryListIsReported) {
    int sem = v::semcreate(0);
    int pid = v::create(waiter, 1024, 20, "lost", 1, sem);
    v::resume(pid);
    snapshot s;
    s.procs[pid].state = v::PR_READY;   // ready, yet on no list
    s.queues[v::semtable[sem].qhead].next = v::semtable[sem].qtail;
    s.queues[v::semtable[sem].qtail].prev = v::semtable[sem].qhead;
    v::queuechecks(capture, s.procs, v::dumpname, s.queues);
    EXPECT_EQ(dumped, text("?%02d: lost      ready\n", pid));
}

TEST_F(Butler, TheListingShowsSavedContexts) {
    int pid = v::create(waiter, 1024, 20, "w", 1, v::semcreate(0));
    snapshot s;
    v::procdump(capture, s.procs, v::dumpname, s.queues);
    char line[128];
    sprint(line, " %3d %-9s %5d %s %04x %04x %04x %04x %04x %04x %04x\n", pid, "suspended", 20,
           "w        ", s.procs[pid].savedsp.off, s.procs[pid].savedsp.seg, 1024, 0, 0, 0x0200, 0);
    EXPECT_NE(dumped.find(line + 1), std::string::npos) << dumped;
    EXPECT_EQ(dumped.rfind("\n id state      prio name        sp   ss  top   di   si flag   bp\n", 0),
              0u);
}

TEST_F(Butler, AProcessSwitchedAwayShowsWhereItsSwitchLeftIt) {
    int pid = v::create(waiter, 1024, 20, "w", 1, v::semcreate(0));
    v::resume(pid);   // runs, and waits
    snapshot s;
    const v::procent &p = v::proctable[pid];
    const v::dumpproc &d = s.procs[pid];
    // Inside its own stack block, no higher than the frame create built (the
    // model scales the host stack down to the block), and the words
    // the switch saved: no index registers, the flags with interrupts masked
    // (the switch happens inside semwait), the frame pointer above them.
    EXPECT_EQ(d.savedsp.seg, p.stackseg);
    EXPECT_LE(d.savedsp.off, p.ctxtop);
    EXPECT_GT(d.savedsp.off, 0);
    EXPECT_EQ(d.savedsp.off % 2, 0);
    EXPECT_EQ(d.words[0], 0);
    EXPECT_EQ(d.words[1], 0);
    EXPECT_EQ(d.words[2] & pc::PSW_IF, 0);
    EXPECT_EQ(d.words[3], d.savedsp.off + 8);
}

// Ports.

#include <vector>

#include "harness.h"
#include "kernel/ports.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Checks ports: blocking and non-blocking sends, receives, reset, deletion, and the message nodes
// that the ports share. Helper processes run at priority 20, above the test body, so each runs as
// soon as it is resumed, and control comes back when it blocks or ends. They and the dispose
// callback append to this one vector, so its order shows who ran first, and a missing entry shows
// a call that has not returned.
std::vector<int> trace;

// psend n messages first, first + 1, ... noting each result.
int sender(int port, int first, int n) {
    for (int i = 0; i < n; i++)
        trace.push_back(v::psend(port, first + i));
    return v::OK;
}

int receiver(int port) {
    trace.push_back(static_cast<int>(v::preceive(port)));
    return v::OK;
}

void note(std::int32_t msg) { trace.push_back(static_cast<int>(msg)); }

}  // namespace

class Ports : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace.clear();
    }

    static int start(int pid) {
        v::resume(pid);
        return pid;
    }
};

TEST_F(Ports, AFullPortBlocksTheSenderUntilAReceive) {
    int port = v::pcreate(2);
    ASSERT_GE(port, 0);
    int s = start(v::create(sender, 1024, 20, "s", 3, port, 1, 3));
    EXPECT_EQ(trace, (std::vector<int>{v::OK, v::OK}));   // the third waits
    EXPECT_EQ(v::proctable[s].state, v::PR_WAITING);
    EXPECT_EQ(v::psendnb(port, 9), v::SYSERR);
    EXPECT_EQ(v::pcount(port), 2);
    EXPECT_EQ(v::preceive(port), 1);   // makes room: the sender finishes
    EXPECT_EQ(trace, (std::vector<int>{v::OK, v::OK, v::OK}));
    // Still 2: taking message 1 let the waiting sender put in 3, so the port now holds 2 and 3.
    EXPECT_EQ(v::pcount(port), 2);
    EXPECT_EQ(v::preceive(port), 2);
    EXPECT_EQ(v::psendnb(port, 4), v::OK);
    EXPECT_EQ(v::pcount(port), 2);
    EXPECT_EQ(v::preceive(port), 3);
    EXPECT_EQ(v::preceive(port), 4);
    EXPECT_EQ(v::pcount(port), 0);
}

TEST_F(Ports, AnEmptyPortBlocksTheReceiverUntilASend) {
    int port = v::pcreate(4);
    int r = start(v::create(receiver, 1024, 20, "r", 1, port));
    EXPECT_EQ(v::proctable[r].state, v::PR_WAITING);
    idle(3);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(v::psend(port, -7), v::OK);
    EXPECT_EQ(trace, std::vector<int>{-7});
}

TEST_F(Ports, ACapacityOfZeroBlocksEverySend) {
    int port = v::pcreate(0);
    ASSERT_GE(port, 0);
    EXPECT_EQ(v::psendnb(port, 1), v::SYSERR);
    int s = start(v::create(sender, 1024, 20, "s", 3, port, 1, 1));
    EXPECT_EQ(v::proctable[s].state, v::PR_WAITING);
    EXPECT_TRUE(trace.empty());
    // The message of a blocked sender does not count as queued.
    EXPECT_EQ(v::pcount(port), 0);
}

TEST_F(Ports, ResetDisposesOfTheQueueInOrderAndKeepsTheCapacity) {
    int port = v::pcreate(3);
    for (int m : {10, 20, 30})
        ASSERT_EQ(v::psendnb(port, m), v::OK);
    // Read before the reset: three sends have used up the capacity of 3, so ssem stands at 0.
    int before = v::semcount(v::porttab[port].ssem);
    EXPECT_EQ(v::preset(port, note), v::OK);
    EXPECT_EQ(trace, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(v::pcount(port), 0);
    for (int m : {1, 2, 3})
        EXPECT_EQ(v::psendnb(port, m), v::OK);
    EXPECT_EQ(v::psendnb(port, 4), v::SYSERR);
    EXPECT_EQ(v::preceive(port), 1);   // nothing left over from before the reset
    EXPECT_EQ(v::preset(port, nullptr), v::OK);
    EXPECT_EQ(v::pcount(port), 0);
}

TEST_F(Ports, DeleteAndResetReleaseWaitersWhoThenFail) {
    int full = v::pcreate(1);
    int empty = v::pcreate(1);
    v::psendnb(full, 5);
    start(v::create(sender, 1024, 20, "s", 3, full, 6, 1));
    start(v::create(receiver, 1024, 20, "r", 1, empty));
    EXPECT_TRUE(trace.empty());
    // The queued 5 is disposed of before the blocked sender runs on, which puts 5 ahead of SYSERR
    // in the trace.
    EXPECT_EQ(v::pdelete(full, note), v::OK);   // dispose 5, sender fails
    EXPECT_EQ(v::pdelete(empty, nullptr), v::OK);   // receiver gets 0
    EXPECT_EQ(trace, (std::vector<int>{5, v::SYSERR, 0}));
    EXPECT_EQ(v::pcount(full), v::SYSERR);
    EXPECT_EQ(v::psend(empty, 1), v::SYSERR);
    EXPECT_EQ(v::preceive(empty), 0);
    EXPECT_EQ(v::pdelete(full, nullptr), v::SYSERR);

    // After a reset the port is allocated again, but a sender whose wait
    // was cut short still fails.
    trace.clear();
    int port = v::pcreate(1);
    v::psendnb(port, 1);
    start(v::create(sender, 1024, 20, "s", 3, port, 2, 1));
    EXPECT_EQ(v::preset(port, nullptr), v::OK);
    // The sender's message 2 is dropped with its wait, so the port is empty afterwards.
    EXPECT_EQ(trace, std::vector<int>{v::SYSERR});
    EXPECT_EQ(v::pcount(port), 0);
}

TEST_F(Ports, IdsCountDownAndBadArgumentsAreRefused) {
    // Before the first pcreate of a run no port id is good.
    EXPECT_EQ(v::pcount(0), v::SYSERR);
    EXPECT_EQ(v::psend(15, 1), v::SYSERR);
    EXPECT_EQ(v::preceive(15), 0);
    EXPECT_EQ(v::pcreate(-1), v::SYSERR);
    EXPECT_EQ(v::pcreate(v::PORTNODES + 1), v::SYSERR);

    // Read after the refused creates and before the first good one, so the difference of 4096 / 16
    // = 256 paragraphs covers the node block, and the other creates must add nothing to it.
    unsigned paras = v::freeparas;
    std::vector<int> ids;
    // The first port alone may hold PORTNODES messages, yet the others are still created: a
    // capacity is a limit and reserves no nodes.
    for (int i = 0; i < v::MAXPORTS; i++)
        ids.push_back(v::pcreate(i == 0 ? v::PORTNODES : 1));
    EXPECT_EQ(paras - v::freeparas, 4096u / 16);   // one block for all the nodes
    EXPECT_EQ(ids.front(), 15);
    EXPECT_EQ(ids.back(), 0);
    EXPECT_EQ(v::pcreate(1), v::SYSERR);
    v::pdelete(7, nullptr);
    EXPECT_EQ(v::pcreate(1), 7);
    for (int bad : {-1, v::MAXPORTS}) {
        EXPECT_EQ(v::psend(bad, 1), v::SYSERR);
        EXPECT_EQ(v::psendnb(bad, 1), v::SYSERR);
        EXPECT_EQ(v::preceive(bad), 0);
        EXPECT_EQ(v::pcount(bad), v::SYSERR);
        EXPECT_EQ(v::pdelete(bad, nullptr), v::SYSERR);
        EXPECT_EQ(v::preset(bad, nullptr), v::SYSERR);
    }
}

TEST_F(Ports, RunningOutOfSharedNodesStopsTheSystem) {
    int a = v::pcreate(v::PORTNODES);
    int b = v::pcreate(1);
    for (int i = 0; i < v::PORTNODES; i++)
        ASSERT_EQ(v::psendnb(a, i), v::OK) << i;
    EXPECT_EQ(output(), "");
    // By its own capacity b has room for one message, but a holds every node. The harness clears
    // panicexits, and the call comes back with SYSERR once the panic text is printed.
    EXPECT_EQ(v::psendnb(b, 1), v::SYSERR);
    EXPECT_NE(output().find("-- panic stop (pid=0) --\npsend - out of nodes\n"), std::string::npos);
}

TEST_F(Ports, NodesReturnToTheSharedListAndAreReused) {
    int a = v::pcreate(v::PORTNODES);
    int b = v::pcreate(v::PORTNODES);
    for (int i = 0; i < v::PORTNODES; i++)
        ASSERT_EQ(v::psendnb(a, i), v::OK);
    // If either way of freeing lost nodes, a later round of PORTNODES sends would run out and
    // panic. The empty output at the end shows that this did not happen.
    for (int i = 0; i < v::PORTNODES; i++)
        ASSERT_EQ(v::preceive(a), i);   // one by one
    for (int i = 0; i < v::PORTNODES; i++)
        ASSERT_EQ(v::psendnb(b, i), v::OK);
    EXPECT_EQ(v::pdelete(b, nullptr), v::OK);   // the whole chain at once
    for (int i = 0; i < v::PORTNODES; i++)
        ASSERT_EQ(v::psendnb(a, i), v::OK);
    EXPECT_EQ(v::preceive(a), 0);
    EXPECT_EQ(output(), "");
}

TEST_F(Ports, InitialisationFailuresStopTheSystem) {
    // A full mark table.
    v::runmark marks[v::MAXMARKS];
    for (auto &m : marks)
        m = -1;
    for (auto &m : marks)
        v::setmark(&m);
    EXPECT_EQ(v::pcreate(1), v::SYSERR);
    EXPECT_NE(output().find("pinit - memory marking error"), std::string::npos);

    // No memory for the nodes.
    TearDown();
    // A fresh boot gives back the mark table filled above, so that the next failure comes from
    // memory and not from marks.
    SetUp();
    std::vector<char *> taken;
    // Blocks of 4096 bytes match the node block, so the loop ends when no block of that size can
    // be had, though smaller ones may remain.
    for (char *b; (b = v::getblk(4096)) != nullptr;)
        taken.push_back(b);
    EXPECT_EQ(v::pcreate(1), v::SYSERR);
    EXPECT_NE(output().find("pinit - insufficient memory"), std::string::npos);
}

// route_test.cpp - the routing table: order by mask, replacement rules,
// lifetimes, reference counts, the default route, redirects, the commands.

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

// Exercises the routing table through its add, find, delete and release calls, then through ICMP
// redirects and the route and routes commands. Each successful find hands the caller a reference
// that must be given back with routerelease, which is why the tests pair the two. The fixture
// starts with a default route through the peer, so an address without a better match still finds a
// route until a test deletes that one. Lifetimes run in virtual time, moved on by seconds.
class Route : public NetTest {
protected:
};

const ipaddr NET = mkipaddr(10, 9, 0, 0), MASK = mkipaddr(255, 255, 0, 0);

TEST_F(Route, AHostRouteIsFoundBeforeItsNetworkRoute) {
    // The network route goes in first, so finding the host route cannot be an effect of insertion
    // order.
    ASSERT_EQ(routeadd(NET, MASK, PEERIP, 1, IF_ETHER, RT_INF), OK);
    ASSERT_EQ(routeadd(mkipaddr(10, 9, 0, 7), addr_allones, mkipaddr(10, 77, 0, 5), 1, IF_ETHER,
                       RT_INF),
              OK);
    rtent *h = routefind(mkipaddr(10, 9, 0, 7), false);
    rtent *n = routefind(mkipaddr(10, 9, 0, 8), false);
    ASSERT_TRUE(h && n);
    EXPECT_EQ(h->re_nexthop, mkipaddr(10, 77, 0, 5));
    EXPECT_EQ(n->re_nexthop, PEERIP);
    routerelease(h);
    routerelease(n);
}

TEST_F(Route, ReplacementRules) {
    routeadd(NET, MASK, PEERIP, 5, IF_ETHER, 100);
    routeadd(NET, MASK, PEERIP, 3, IF_ETHER, 900);   // same gateway: the metric only
    rtent *r = routefind(mkipaddr(10, 9, 1, 1), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->re_metric, 3);
    // The second add offered 900, but a repeat from the same gateway leaves the lifetime at 100.
    EXPECT_EQ(r->re_ttl, 100);
    routerelease(r);
    // Metric 4 loses to the current 3, not to the original 5.
    routeadd(NET, MASK, mkipaddr(10, 77, 0, 6), 4, IF_ETHER, RT_INF);   // higher: nothing
    r = routefind(mkipaddr(10, 9, 1, 1), false);
    EXPECT_EQ(r->re_nexthop, PEERIP);
    routerelease(r);
    routeadd(NET, MASK, mkipaddr(10, 77, 0, 6), 2, IF_ETHER, RT_INF);   // lower: replaces
    r = routefind(mkipaddr(10, 9, 1, 1), false);
    EXPECT_EQ(r->re_nexthop, mkipaddr(10, 77, 0, 6));
    routerelease(r);
}

TEST_F(Route, LifetimesAndReferenceCounts) {
    routeadd(NET, MASK, PEERIP, 1, IF_ETHER, 5);
    rtent *held = routefind(mkipaddr(10, 9, 3, 3), false);
    ASSERT_TRUE(held);
    // One reference belongs to the table and one to this caller.
    EXPECT_EQ(held->re_refcnt, 2);
    seconds(3);
    rtent *again = routefind(mkipaddr(10, 9, 3, 3), false);
    ASSERT_EQ(again, held);
    // The use count rises with each find and does not fall on release.
    EXPECT_EQ(held->re_usecnt, 2);
    routerelease(again);
    // Six seconds in all, past the lifetime of five.
    seconds(3);
    // Gone from the table (the default route answers now), still valid for
    // its holder until released.
    rtent *now = routefind(mkipaddr(10, 9, 3, 3), false);
    ASSERT_TRUE(now);
    EXPECT_EQ(now, rtdefault);
    routerelease(now);
    // Expiry dropped the table's reference; the one taken by the first find remains.
    EXPECT_EQ(held->re_refcnt, 1);
    EXPECT_EQ(held->re_dest, NET);
    EXPECT_EQ(routerelease(held), OK);
}

TEST_F(Route, TheDefaultRouteAndTheHashOfHighAddresses) {
    rtent *d = routefind(mkipaddr(8, 8, 8, 8), false);
    ASSERT_EQ(d, rtdefault);
    EXPECT_EQ(d->re_nexthop, PEERIP);
    EXPECT_EQ(d->re_metric, 15);
    routerelease(d);
    EXPECT_EQ(routedel(addr_any, addr_allones), OK);
    EXPECT_EQ(routefind(mkipaddr(8, 8, 8, 8), false), nullptr);
    EXPECT_EQ(routedel(addr_any, addr_allones), SYSERR);
    EXPECT_EQ(routehash(mkipaddr(250, 1, 2, 3)), (250 + 1 + 2 + 3) % RT_NHASH);
    EXPECT_EQ(routehash(mkipaddr(200, 1, 2, 3)), (200 + 1 + 2) % RT_NHASH);
    EXPECT_EQ(routehash(mkipaddr(10, 1, 2, 3)), 10);
}

TEST_F(Route, ARedirectFromTheNextHopChangesTheRouteAndOneFromAnotherDoesNot) {
    learnpeer();
    // Builds an ICMP host redirect from the given sender: an 8-byte header with the new gateway in
    // bytes 4 to 7, then the datagram of ours it complains about, whose destination selects the
    // route to change.
    auto redirect = [](const ipaddr &from, const ipaddr &gw, const ipaddr &d) {
        bytes quoted = ipdgram(OURIP, d, IPT_UDP, pattern(8));
        bytes m(8);
        m[0] = ICT_REDIRECT;
        m[1] = ICC_HOSTRD;
        std::memcpy(&m[4], gw.b, 4);
        m.insert(m.end(), quoted.begin(), quoted.end());
        // Computed last, over the whole message with the checksum field still zero; any later
        // change to m would make it wrong.
        std::uint16_t s = cksum(m.data(), static_cast<int>(m.size()));
        std::memcpy(&m[2], &s, 2);
        frompeer(ipdgram(from, OURIP, IPT_ICMP, m));
    };
    ipaddr far = mkipaddr(192, 0, 2, 1), gw2 = mkipaddr(10, 77, 0, 9);
    redirect(mkipaddr(10, 77, 0, 8), gw2, far);   // not our next hop for far
    rtent *r = routefind(far, true);
    EXPECT_EQ(r, rtdefault);
    routerelease(r);
    redirect(PEERIP, gw2, far);
    r = routefind(far, true);
    ASSERT_TRUE(r);
    // The accepted redirect adds a host route for far alone, with a 300-second lifetime, and
    // leaves the default route to serve other addresses.
    EXPECT_EQ(r->re_nexthop, gw2);
    EXPECT_EQ(r->re_ttl, 300);
    EXPECT_EQ(r->re_mask, addr_allones);
    routerelease(r);
}

TEST_F(Route, TheCommandsFormsAndMessages) {
    EXPECT_EQ(runcmd(cmd_route, {"route", "add", "10.9.0.0", "255.255.0.0"}),
              "usage: route add <dest> <mask> <gateway> <metric> <ttl>\n"
              "       route delete <dest> <mask>\n");
    EXPECT_EQ(runcmd(cmd_route, {"route", "delete", "10.8.0.0", "255.255.0.0"}),
              "route: delete failed\n");
    routedel(addr_any, addr_allones);
    EXPECT_EQ(runcmd(cmd_route, {"route", "add", "10.9.0.0", "255.255.0.0", "192.0.2.1", "1", "5"}),
              "route: no route to gateway\n");
    EXPECT_EQ(runcmd(cmd_route, {"route", "add", "10.9.0.0", "255.255.0.0", "10.77.0.1", "1", "5"}),
              "");
    std::string table = runcmd(cmd_routes, {"routes"});
    EXPECT_NE(table.find("destination      mask     nexthop          metric intf ttl refcnt "
                         "usecnt\n"),
              std::string::npos);
    // The mask prints in hex. The one reference is the table's own, and listing the route does not
    // count as a use.
    EXPECT_NE(table.find("10.9.0.0         ffff0000 10.77.0.1             1   1    5      1      0\n"),
              std::string::npos)
        << table;
    // A route without a time limit shows a dash for its ttl.
    EXPECT_NE(table.find("127.0.0.1        ffffffff 127.0.0.1             0   0   -       1      0\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(runcmd(cmd_routes, {"routes", "-n", "x"}), "usage: routes [-n]\n");
}

}  // namespace
}  // namespace nettest

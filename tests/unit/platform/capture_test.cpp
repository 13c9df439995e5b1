// The pcap writer around a back end: every frame both ways, in order, with
// its length, readable by libpcap while the system runs and after stop().

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frames.h"
#include "platform/net/link.h"

namespace {

using frames::bytes;

// A wire that keeps what was sent and lets the test play a received frame.
class fakewire final : public pc::net::link {
public:
    bool start(pc::net::rxsink &sink, std::string &) override {
        sink_ = &sink;
        started++;
        return true;
    }
    void send(const std::uint8_t *f, std::size_t len) override { sent.emplace_back(f, f + len); }
    void stop() override { stopped++; }
    void arrive(const bytes &f) { sink_->frame(f.data(), f.size()); }

    pc::net::rxsink *sink_ = nullptr;
    std::vector<bytes> sent;
    int started = 0, stopped = 0;
};

std::vector<bytes> read_pcap(const std::string &path, int *linktype = nullptr) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t *p = pcap_open_offline(path.c_str(), err);
    EXPECT_NE(p, nullptr) << err;
    std::vector<bytes> out;
    if (!p)
        return out;
    if (linktype)
        *linktype = pcap_datalink(p);
    pcap_pkthdr *h;
    const u_char *data;
    while (pcap_next_ex(p, &h, &data) == 1) {
        EXPECT_EQ(h->caplen, h->len);
        out.emplace_back(data, data + h->caplen);
    }
    pcap_close(p);
    return out;
}

bytes pattern(std::size_t len, std::uint8_t seed) {
    bytes b(len);
    for (std::size_t i = 0; i < len; i++)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vemo-capture-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/wire.pcap";
    }
    void TearDown() override {
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, file;
};

TEST_F(Capture, RecordsBothDirectionsInOrderAndPassesFramesThrough) {
    auto inner = std::make_unique<fakewire>();
    fakewire *wire = inner.get();
    auto cap = pc::net::make_capture(std::move(inner), file);
    frames::collector up;
    std::string err;
    ASSERT_TRUE(cap->start(up, err)) << err;
    EXPECT_EQ(wire->started, 1);

    bytes out1 = pattern(60, 1), in1 = pattern(42, 2), out2 = pattern(1514, 3);
    cap->send(out1.data(), out1.size());
    wire->arrive(in1);
    // Flushed as it goes: a reader sees the first two records now.
    EXPECT_EQ(read_pcap(file).size(), 2u);
    cap->send(out2.data(), out2.size());
    cap->stop();
    EXPECT_EQ(wire->stopped, 1);

    int lt = -1;
    auto recs = read_pcap(file, &lt);
    EXPECT_EQ(lt, DLT_EN10MB);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], out1);
    EXPECT_EQ(recs[1], in1);
    EXPECT_EQ(recs[2], out2);
    // The frames themselves went on unchanged, each way.
    ASSERT_EQ(wire->sent.size(), 2u);
    EXPECT_EQ(wire->sent[1], out2);
    bytes got;
    EXPECT_TRUE(up.wait_for([&](const bytes &f) { return f == in1; }, 0, &got));

    // After stop nothing more is written, and a second stop is harmless.
    cap->send(out1.data(), out1.size());
    cap->stop();
    EXPECT_EQ(read_pcap(file).size(), 3u);
}

TEST_F(Capture, AnEmptyCaptureIsAValidFile) {
    auto cap = pc::net::make_capture(std::make_unique<fakewire>(), file);
    frames::collector up;
    std::string err;
    ASSERT_TRUE(cap->start(up, err)) << err;
    EXPECT_TRUE(read_pcap(file).empty());
    cap->stop();
    EXPECT_TRUE(read_pcap(file).empty());
}

TEST_F(Capture, AFileThatCannotBeWrittenFailsTheStartAndLeavesTheWireAlone) {
    auto inner = std::make_unique<fakewire>();
    fakewire *wire = inner.get();
    auto cap = pc::net::make_capture(std::move(inner), dir + "/no/such/dir/wire.pcap");
    frames::collector up;
    std::string err;
    EXPECT_FALSE(cap->start(up, err));
    EXPECT_NE(err.find("no/such/dir"), std::string::npos) << err;
    EXPECT_EQ(wire->started, 0);
}

}  // namespace

// capture.cpp - --capture=FILE: every frame both ways, in a pcap file.
//
// libpcap writes the file (link type Ethernet).  Frames are recorded on the
// thread that moves them: sent frames on the kernel thread, received ones on
// the back end's thread, hence the lock.  Each record is flushed at once so
// that tshark can read the file while the system runs; stop() closes it.

#include <mutex>
#include <pcap/pcap.h>
#include <sys/time.h>

#include "platform/net/link.h"
#include "platform/pktdrv.h"

namespace pc::net {
namespace {

class capturelink final : public link, rxsink {
public:
    capturelink(std::unique_ptr<link> inner, std::string file)
        : inner_(std::move(inner)), file_(std::move(file)) {}
    ~capturelink() override { stop(); }

    bool start(rxsink &sink, std::string &err) override {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!dumper_) {
                pcap_ = pcap_open_dead(DLT_EN10MB, 65535);
                dumper_ = pcap_ ? pcap_dump_open(pcap_, file_.c_str()) : nullptr;
                if (!dumper_) {
                    // libpcap's message names the file already.
                    err = "capture: " + (pcap_ ? std::string(pcap_geterr(pcap_))
                                               : file_ + ": cannot start libpcap");
                    close_locked();
                    return false;
                }
                pcap_dump_flush(dumper_);   // the header is there even with no frame
            }
        }
        outer_ = &sink;
        if (!inner_->start(*this, err)) {
            std::lock_guard<std::mutex> g(lock_);
            close_locked();
            return false;
        }
        return true;
    }

    void send(const std::uint8_t *frame, std::size_t len) override {
        record(frame, len);
        inner_->send(frame, len);
    }

    void stop() override {
        inner_->stop();
        std::lock_guard<std::mutex> g(lock_);
        close_locked();
    }

    std::uint64_t tx_drops() const override { return inner_->tx_drops(); }
    int idle_fd() const override { return inner_->idle_fd(); }
    void idle(bool on) override { inner_->idle(on); }
    void idle_read() override { inner_->idle_read(); }
    bool answer_due() const override { return inner_->answer_due(); }

private:
    void frame(const std::uint8_t *data, std::size_t len) override {
        record(data, len);
        outer_->frame(data, len);
    }

    void record(const std::uint8_t *data, std::size_t len) {
        pcap_pkthdr h{};
        gettimeofday(&h.ts, nullptr);
        h.caplen = h.len = static_cast<bpf_u_int32>(len);
        std::lock_guard<std::mutex> g(lock_);
        if (!dumper_)
            return;
        pcap_dump(reinterpret_cast<u_char *>(dumper_), &h, data);
        pcap_dump_flush(dumper_);
    }

    void close_locked() {
        if (dumper_)
            pcap_dump_close(dumper_);
        if (pcap_)
            pcap_close(pcap_);
        dumper_ = nullptr;
        pcap_ = nullptr;
    }

    std::unique_ptr<link> inner_;
    std::string file_;
    rxsink *outer_ = nullptr;
    std::mutex lock_;   // guards pcap_ and dumper_
    pcap_t *pcap_ = nullptr;
    pcap_dumper_t *dumper_ = nullptr;
};

}  // namespace

std::unique_ptr<link> make_capture(std::unique_ptr<link> inner, const std::string &file) {
    return std::make_unique<capturelink>(std::move(inner), file);
}

}  // namespace pc::net

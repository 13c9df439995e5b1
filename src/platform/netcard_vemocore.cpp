// netcard_vemocore.cpp - the compact build has no Ethernet card: its
// device table holds no ec0, so there is no back end to start and the
// network options are not offered.

#include "platform/host.h"

namespace pc::host {

bool has_netcard() { return false; }
void start_netcard() {}
bool netcard_option(const char *, const char *) { return false; }
int netcard_idle_fd() { return -1; }
void netcard_idle(bool) {}
void netcard_idle_read() {}
void netcard_rearm() {}
bool netcard_answer_due() { return false; }

}  // namespace pc::host

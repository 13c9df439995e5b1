/* peer_server.c - the Linux side's server procedures (rpcgen's peer_svc.c
   holds the dispatcher and main, which registers with rpcbind). */
#include <string.h>

#include "peer.h"

/* Answers four remote procedures by building each reply in static storage and returning its
   address, since the reply is read after the function has returned. A later call to the same
   procedure overwrites the earlier reply, so a result must be used before the next one. */
int *peer_add_1_svc(int *arg, struct svc_req *req) {
    static int result;
    (void)req;
    result = *arg + 1;
    return &result;
}

char **peer_echo_1_svc(char **arg, struct svc_req *req) {
    static char buf[65];
    static char *result = buf;
    (void)req;
    strncpy(buf, *arg, 64);
    /* strncpy writes no terminator when the text has 64 or more characters. */
    buf[64] = 0;
    return &result;
}

peerblob *peer_blob_1_svc(peerblob *arg, struct svc_req *req) {
    static char bytes[64];
    static peerblob result;
    (void)req;
    memcpy(bytes, arg->peerblob_val, arg->peerblob_len);
    result.peerblob_len = arg->peerblob_len;
    result.peerblob_val = bytes;
    return &result;
}

peerrec *peer_rec_1_svc(peerrec *arg, struct svc_req *req) {
    static char s[65], o[32];
    static peerrec result;
    (void)req;
    result.n = arg->n + 1;
    strncpy(s, arg->s, 64);
    s[64] = 0;
    result.s = s;
    memcpy(o, arg->o.o_val, arg->o.o_len);
    result.o.o_len = arg->o.o_len;
    result.o.o_val = o;
    return &result;
}

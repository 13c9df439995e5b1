/* peer_client.c - a libtirpc client of the peer program.
 *
 *   peer_client HOST check      the four procedures once, their results printed
 *   peer_client HOST bench N    N NULL calls; prints the calls per second
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "peer.h"

/* Calls the peer program over UDP through one client handle, which main makes and hands to check
   or bench. The stubs take the address of an argument and return a pointer to the result, or null
   on failure; the reason is then printed from the handle. The first failure ends the run with
   status 1. */
static int check(CLIENT *c) {
    int x = 41;
    int *sum = peer_add_1(&x, c);
    if (!sum) {
        clnt_perror(c, "add");
        return 1;
    }
    printf("add %d\n", *sum);

    char *hello = "hello, world";
    char **echo = peer_echo_1(&hello, c);
    if (!echo) {
        clnt_perror(c, "echo");
        return 1;
    }
    printf("echo '%s'\n", *echo);

    char bytes[5] = {1, 2, 3, 4, 5};
    /* Counted bytes: the length comes first and no terminator is needed. */
    peerblob in = {5, bytes};
    peerblob *out = peer_blob_1(&in, c);
    if (!out) {
        clnt_perror(c, "blob");
        return 1;
    }
    printf("opaque %u", out->peerblob_len);
    for (unsigned i = 0; i < out->peerblob_len; i++)
        printf(" %02x", (unsigned char)out->peerblob_val[i]);
    printf("\n");

    char o[3] = {9, 8, 7};
    peerrec r = {7, "ab", {3, o}};
    peerrec *back = peer_rec_1(&r, c);
    if (!back) {
        clnt_perror(c, "rec");
        return 1;
    }
    printf("rec %d '%s' %u\n", back->n, back->s, back->o.o_len);
    return 0;
}

static int bench(CLIENT *c, long n) {
    /* The longest wait for one call, resends included; main sets a resend interval of 1 second. */
    struct timeval tmo = {5, 0};
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (long i = 0; i < n; i++) {
        if (clnt_call(c, NULLPROC, (xdrproc_t)xdr_void, NULL, (xdrproc_t)xdr_void, NULL, tmo) !=
            RPC_SUCCESS) {
            clnt_perror(c, "null");
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    /* The nanosecond part may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2. */
    double s = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    printf("%ld calls in %.3f s: %.0f calls/s\n", n, s, (double)n / s);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s host check | host bench N\n", argv[0]);
        return 2;
    }
    CLIENT *c = clnt_create(argv[1], PEERPROG, PEERVERS, "udp");
    if (!c) {
        clnt_pcreateerror(argv[1]);
        return 1;
    }
    struct timeval retry = {1, 0};
    clnt_control(c, CLSET_RETRY_TIMEOUT, (char *)&retry);
    /* Any word other than "bench" runs the check. */
    int r = strcmp(argv[2], "bench") == 0 ? bench(c, argc > 3 ? atol(argv[3]) : 1000) : check(c);
    clnt_destroy(c);
    return r;
}

// snmpclient.h - asking an SNMP agent: one exchange of a request record,
// MIB names to identifiers and back, values as text.  Used by the shell
// command snmp and the Tcl command of the same name.
#pragma once

#include <cstdint>

#include "snmp/mib.h"

namespace vemo {

// snmpexchange results.
inline constexpr int SX_OK = 0, SX_OPEN = 1, SX_WRITE = 2, SX_NORESP = 3, SX_READ = 4,
                     SX_BADRESP = 5, SX_BUILD = 6;
inline constexpr int SX_BUFSIZE = 2000;   // the request and the response buffer

// snmpexchange: send req (pdutype and bindings filled) to target ("a.b.c.d:161")
// and leave the response in req: its error status, index and bindings, whose
// string values point into buf (SX_BUFSIZE bytes, kept by the caller while
// the bindings are used).  The request's own bindings are released.
// Results: one of the SX_ codes.
int snmpexchange(snmpreq *req, const char *target, std::uint8_t *buf);

// snmpname2oid: the identifier a typed variable names: a full MIB name
// (prefix and name) with optional dotted sub-identifiers after it, or
// dotted sub-identifiers alone.  Results: OK, or SYSERR for an unknown name.
int snmpname2oid(const char *word, snmpoid &oid);
// The same for the len characters at word (no terminator needed).
int snmpname2oid(const char *word, int len, snmpoid &oid);

// snmpaddnames: one binding (value NULL) per blank-separated word of text,
// appended to req in order.  Results: the number of bindings added (0 for
// a text of blanks); SN_UNKNOWN at a word that names nothing, or SN_NOMEM
// when no binding can be had, with every binding of req released.
inline constexpr int SN_UNKNOWN = -1, SN_NOMEM = -2;
int snmpaddnames(snmpreq *req, const char *text);

// snmperrbind: the binding of a response the error index points at
// (counting from 1); null when the index is 0 or past the last binding.
const snmpbind *snmperrbind(const snmpreq *req);

// snmpoid2name: the name of oid for printing (full name, a table entry's
// name and the sub-identifiers beyond it, or dotted decimal).  out holds
// at least SNMPNAMELEN bytes.
inline constexpr int SNMPNAMELEN = 256;
void snmpoid2name(const snmpoid &oid, char *out);
void snmpoid2dotted(const snmpoid &oid, char *out);   // "1.2.0"

// snmpvaltext: the value label and the value of b, as printed after a name.
// out holds at least SNMPVALLEN bytes (enough for the longest string a response can hold).
inline constexpr int SNMPVALLEN = 5 * SX_BUFSIZE + 64;
void snmpvaltext(const snmpbind *b, char *out);

// snmpdotted: a.b.c.d, four numbers 0 to 255 and nothing else, into out
// (4 bytes).  Results: whether text was one.
bool snmpdotted(const char *text, std::uint8_t *out);

// snmptarget: resolve host and write the target text into out (32 bytes).
// Results: OK or SYSERR.
int snmptarget(const char *host, char *out);

// The shell command: snmp agent.
int cmd_snmp(int argc, char **argv);

}  // namespace vemo

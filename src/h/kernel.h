// kernel.h - the kernel interface every program carries: the base and every
// kernel object but ports (ports.h) and keyed queues (kqueue.h), which only
// the full system has.  A file that needs one object alone includes that
// object's header.
#pragma once

#include "kbase.h"
#include "mark.h"
#include "mem.h"
#include "mesg.h"
#include "pools.h"
#include "proc.h"
#include "q.h"
#include "sem.h"
#include "sleep.h"

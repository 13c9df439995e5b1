// kernel.h - the kernel interface every program carries: the base and every
// kernel object but ports (ports.h) and keyed queues (kqueue.h), which only
// the full system has.  A file that needs one object alone includes that
// object's header.
#pragma once

#include "kernel/kbase.h"
#include "kernel/mark.h"
#include "kernel/mem.h"
#include "kernel/mesg.h"
#include "kernel/pools.h"
#include "kernel/proc.h"
#include "kernel/q.h"
#include "kernel/sem.h"
#include "kernel/sleep.h"

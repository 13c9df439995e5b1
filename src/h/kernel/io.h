// io.h - the device switch: the device table and the device-independent
// calls every input and output goes through.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "devices.h"
#include "kernel/kernel.h"

namespace vemo {

inline constexpr int NDEVS = conf::NDEVS;
inline constexpr int NDESC = conf::NFDESC;
inline constexpr int DEVNAMELEN = 10;

// A 32-bit argument of the system's calls: a number or a pointer (a mode
// string, a buffer), carried as a host word.
using devarg = std::intptr_t;

struct devent;
using dvinit_t = int (*)(devent *dev, int flag);
using dvopen_t = int (*)(devent *dev, const char *name, devarg arg);
using dvclose_t = int (*)(devent *dev);
using dvread_t = int (*)(devent *dev, char *buf, int count);
using dvwrite_t = int (*)(devent *dev, const char *buf, int count);
using dvseek_t = int (*)(devent *dev, std::int32_t pos);
using dvgetc_t = int (*)(devent *dev);
using dvputc_t = int (*)(devent *dev, char ch);
using dvcntl_t = int (*)(devent *dev, int func, devarg first, devarg second);
using dvint_t = void (*)(int arg);

// The shared entries: iofail does nothing and returns SYSERR, ioskip does
// nothing and returns OK; each converts to any of the routine types above.
struct iofail_t {
    template <class R, class... A> using fp = R (*)(A...);
    template <class R, class... A> constexpr operator fp<R, A...>() const {
        return [](A...) -> R {
            if constexpr (!std::is_void_v<R>)
                return static_cast<R>(SYSERR);
        };
    }
};
struct ioskip_t {
    template <class R, class... A> using fp = R (*)(A...);
    template <class R, class... A> constexpr operator fp<R, A...>() const {
        return [](A...) -> R { return static_cast<R>(OK); };
    }
};
inline constexpr iofail_t iofail{};
inline constexpr ioskip_t ioskip{};

// One row of the device table.  A row names what its driver does; every
// routine it leaves out fails (iofail), and a row left out altogether keeps
// num -1 and no init routine, which the table's compile-time check refuses
// (devrows.h).
struct devent {
    std::int16_t num = -1;
    char name[DEVNAMELEN] = {};
    std::int16_t refct = 0;    // opens held; -1 = not counted
    dvinit_t init = nullptr;
    dvopen_t open = iofail;
    dvclose_t close = iofail;
    dvread_t read = iofail;
    dvwrite_t write = iofail;
    dvseek_t seek = iofail;
    dvgetc_t getc = iofail;
    dvputc_t putc = iofail;
    dvcntl_t cntl = iofail;
    std::int16_t port = 0;
    std::int16_t ivec = 0;
    std::int16_t ovec = 0;
    dvint_t iint = iofail;
    dvint_t oint = iofail;
    void *ioblk = nullptr;     // the driver's control block
    std::int16_t mdev = 0;     // minor number within the driver
};

using devtable_t = std::array<devent, NDEVS>;
extern devtable_t devtable;   // the program's table (config/<program>/devtable.cpp)
extern std::int16_t stdiodev[NDESC];

inline bool isbaddev(int d) { return d < 0 || d >= NDEVS; }

// openslot: the open of a slot device that is simply re-opened by number.
int openslot(devent *dev, const char *name, devarg arg);

// The device-independent calls.
int open(int dev, const char *name, devarg arg);
int close(int dev);
int read(int dev, char *buf, int count);
int write(int dev, const char *buf, int count);
int getc(int dev);
int putc(int dev, char ch);
int seek(int dev, std::int32_t pos);
int control(int dev, int func, devarg first = 0, devarg second = 0);
int init(int dev, int flag);
int opendirect(int dev, const char *name, devarg arg);
int getdev(const char *name);

// Descriptor bindings.
int getstdio(int pid, int dev);
int setstdio(int pid, int dev, int newdev);
int fdalloc(int dev);
// iswindow: dev is a window (the console included) of the window driver.
bool iswindow(int dev);
// isdosfile: dev is a file slot of the DOS file driver.
bool isdosfile(int dev);

// The drivers of this switch.
int stdioinit(devent *dev, int flag);
int stdioopen(devent *dev, const char *name, devarg arg);
int stdioclose(devent *dev);
int stdioread(devent *dev, char *buf, int count);
int stdiowrite(devent *dev, const char *buf, int count);
int stdioseek(devent *dev, std::int32_t pos);
int stdiogetc(devent *dev);
int stdioputc(devent *dev, char ch);
int stdiocntl(devent *dev, int func, devarg first, devarg second);
int stdallocopen(devent *dev, const char *name, devarg arg);
int nullread(devent *dev, char *buf, int count);
int nullwrite(devent *dev, const char *buf, int count);
int nullgetc(devent *dev);

}  // namespace vemo

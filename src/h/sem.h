// sem.h - counting semaphores.  The table is guarded by interrupt masking.
#pragma once

namespace vemo {

inline constexpr int NSEM = conf::NSEM;
inline constexpr std::uint8_t SFREE = 1;
inline constexpr std::uint8_t SUSED = 2;

struct sement {
    std::uint8_t semstate;
    std::int16_t count;
    std::int16_t qhead;
    std::int16_t qtail;
};

extern std::array<sement, NSEM> semtable;
extern std::int16_t nextsem;   // allocation cursor

inline bool isbadsem(int s) { return s < 0 || s >= NSEM || semtable[s].semstate == SFREE; }

void seminit();
int semcreate(int count);
int semdelete(int sem);
int semwait(int sem);
int semsignal(int sem);
int semsignaln(int sem, int n);
int semreset(int sem, int count);
int semcount(int sem);

}  // namespace vemo

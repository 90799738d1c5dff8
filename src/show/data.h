#pragma once
// Object indices of the show data file, one constant per object, named after it.
// The pictures and palettes stand in byte-wise order of their names; GrabberInfo comes last.
// The object table (show/objects.h) names each constant and checks its value at compile time.

inline constexpr int CREDIT01 = 0;
inline constexpr int CREDIT02 = 1;
inline constexpr int CREDIT03 = 2;
inline constexpr int DEMO = 3;
inline constexpr int GREETS = 4;
inline constexpr int GREETS01 = 5;
inline constexpr int GREETS02 = 6;
inline constexpr int GREETS03 = 7;
inline constexpr int GREETS04 = 8;
inline constexpr int GREETS05 = 9;
inline constexpr int GREETS06 = 10;
inline constexpr int GREETS07 = 11;
inline constexpr int GREETS08 = 12;
inline constexpr int GREETS09 = 13;
inline constexpr int KESKI = 14;
inline constexpr int KUVAPARI = 15;
inline constexpr int LAPSET = 16;
inline constexpr int LOGO = 17;
inline constexpr int NAAMA = 18;
inline constexpr int NAAMA2 = 19;
inline constexpr int PAL01 = 20;
inline constexpr int PALDEMO = 21;
inline constexpr int PALGREETS = 22;
inline constexpr int PALKESKI = 23;
inline constexpr int PALLAPSET = 24;
inline constexpr int PALLOGO = 25;
inline constexpr int PALNAAMA = 26;
inline constexpr int PALNAAMA2 = 27;
inline constexpr int PALQUASAR = 28;
inline constexpr int PALSARASTUS = 29;
inline constexpr int QUASAR = 30;
inline constexpr int SARASTUS = 31;
inline constexpr int TEXT01 = 32;
inline constexpr int TEXT02 = 33;
inline constexpr int TEXT03 = 34;
inline constexpr int TEXT04 = 35;
inline constexpr int TEXT05 = 36;
inline constexpr int TEXT201 = 37;
inline constexpr int TEXT202 = 38;
inline constexpr int TEXT203 = 39;
inline constexpr int TEXT204 = 40;
inline constexpr int TEXT205 = 41;
inline constexpr int TEXT206 = 42;
inline constexpr int TEXT207 = 43;
inline constexpr int TEXT208 = 44;
inline constexpr int USVAPAL = 45;
inline constexpr int VARJOUSVA = 46;
inline constexpr int GrabberInfo = 47;

inline constexpr int SHOW_DATA_OBJECTS = 48;

#pragma once
// "temp.xm" in the current folder belongs to one program at a time: the show, or
// daybreak-unpack, that claims it holds the folder's lock until the program ends, and only
// the show that claimed it ever removes it.

// What a program says, after "--[ ", when another one holds the lock; it ends with exit code 2.
extern const char* const temp_xm_busy;

// Takes the lock; false when another program holds it. A folder that cannot be locked at all
// (no read permission, a file system without locks) counts as claimed.
bool claim_temp_xm();

// Deletes "temp.xm" when this program claimed it; a missing file is no error. Safe at any
// moment.
void remove_temp_xm();

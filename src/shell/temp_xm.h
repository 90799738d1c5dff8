#pragma once
// "temp.xm" in the current folder belongs to one show at a time: the show that claims it
// holds the folder's lock until the program ends, and only that show ever removes it.

// Takes the lock; false when another show holds it. A folder that cannot be locked at all
// (no read permission, a file system without locks) counts as claimed.
bool claim_temp_xm();

// Deletes "temp.xm" when this show claimed it; a missing file is no error. Safe at any moment.
void remove_temp_xm();

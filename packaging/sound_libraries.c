// Linked against the sound outputs' libraries and never run: dpkg-shlibdeps reads their
// packages from it (see CMakeLists.txt).
int main(void) { return 0; }

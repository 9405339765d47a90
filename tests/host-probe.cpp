// Does nothing and exits 0. Built like the program and run first under the same
// emulator, it tells a host that cannot run programs of this kind at all apart
// from a program that fails.
int main() { return 0; }

// Does nothing and exits 0. The tests run it beside the program to learn what any
// program built the same way does, and first under an emulator to learn whether
// the host can run such programs at all.
int main() { return 0; }

// Entry point of the main build.
int main() { return 0; }

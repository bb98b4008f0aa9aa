// Entry point of the older build.
int main() { return 0; }

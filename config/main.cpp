// Placeholder until the configuration driver lands; tovikcfg does nothing yet.
int main() { return 1; }
